# Read by cpack before it installs anything into its staging folder.
if(NOT CPACK_FISCAL_BENCH_TREE_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "Nothing packed: this tree installs under ${CPACK_FISCAL_BENCH_TREE_PREFIX}, "
    "and the package's library reads /etc/rd64kv32.conf only when built for /usr. "
    "Package the default preset's tree instead:\n"
    "  cd ${CPACK_FISCAL_BENCH_SOURCE_DIR} && cmake --preset default && cmake --build build && "
    "cpack --config build/CPackConfig.cmake -B build/package")
endif()
