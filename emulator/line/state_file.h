// The printer's state on disk: a snapshot (the model's saved text, which
// ends with its checksum line) followed by a journal of records, one a line,
// each with its own CRC-32. A change is one record appended and flushed
// with a single fdatasync; now and then the snapshot is written anew
// beside the file, flushed, renamed over it and the folder flushed, which
// empties the journal. The state file itself is locked, and each write is
// acknowledged only once the file and its folder are still the ones at
// their paths.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace emulator {

// A command's record: the second it ran, its frame, the bytes in hex, and
// the number of the request that brought it.
std::string command_record(std::time_t at, std::string_view frame, std::uint32_t number);
struct CommandRecord {
    std::time_t at;
    std::string frame;
    std::optional<std::uint32_t> number; // none in records written before it was kept
};
// The command a record holds; nullopt when it holds none.
std::optional<CommandRecord> command_in(std::string_view record);

class StateFile {
public:
    struct Record {
        int line = 0; // 1-based, in the file
        std::string payload;
    };

    // Takes the locks and reads the file; with fresh, first moves the file
    // that is there aside under a dated name (said in moved_to). nullptr,
    // and why, when it cannot; nothing is written then.
    static std::unique_ptr<StateFile> open(const std::string &path, bool fresh, std::string &why);
    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    const std::string &path() const { return m_path; }
    // The snapshot's bytes; nullopt when there was no file.
    const std::optional<std::string> &snapshot() const { return m_snapshot; }
    // The whole records after it, in order.
    const std::vector<Record> &records() const { return m_records; }
    // The line of a last record cut short, never acknowledged and not
    // taken; 0 when there was none.
    int torn_line() const { return m_torn_line; }
    // Where fresh, or the last start_anew, moved the old state; empty when
    // there was none.
    const std::string &moved_to() const { return m_moved_to; }
    // Makes the file and its lock 0600, once taken; true when others could
    // read either before.
    bool make_private();
    // A FILE.new a stop left unfinished was there; never read, the next
    // snapshot replaces it.
    bool unfinished_snapshot() const { return m_unfinished_snapshot; }

    // The journal has grown as large as the snapshot: time for a new one.
    bool wants_snapshot() const;
    // Puts text in place of the file, with no record after it, durably.
    bool write_snapshot(std::string_view text, std::string &why);
    // Adds one record (printable ASCII, no line end) durably. When it
    // fails, none of the record is in the file, as far as the system lets
    // it be taken back, and every later write fails too.
    bool append(std::string_view payload, std::string &why);
    // Adds the record, then, once the journal has grown as large as the
    // snapshot, puts snapshot() in place of the file. True once the record
    // is on disk; why then says what became of a snapshot that failed,
    // after which the next change is refused.
    bool keep(std::string_view record, const std::function<std::string()> &snapshot,
              std::string &why);
    // Sets the file aside under a dated name, as fresh does at open, and
    // puts text in its place, durably, the name set aside in moved_to. When
    // it fails, the old file is put back at its path and nothing changed,
    // unless broken() says it could not be: then nothing more is kept.
    bool start_anew(std::string_view text, std::string &moved_to, std::string &why);
    // A write failed: what is on disk may not be what was acknowledged.
    bool broken() const { return m_broken; }

    // Each write of a change, in order. A test may fail any of them:
    // fault_for_test returns the errno the write fails with, 0 for none.
    // Record and Snapshot fail before their bytes are written, the syncs
    // after, Rename before the rename, FolderSync after it, Aside before
    // the old file is set aside.
    enum class Write {
        Room,
        Record,
        RecordSync,
        Snapshot,
        SnapshotSync,
        Rename,
        FolderSync,
        Aside
    };
    static inline int (*fault_for_test)(Write) = nullptr;

private:
    StateFile() = default;
    bool lock(std::string &why);
    bool move_aside(std::string &why);
    int write_new(std::string_view text, struct stat &st, std::string &why);
    void now_in(int fd, const struct stat &st, std::string_view text);
    bool read(std::string &why);
    bool split(std::string text, std::string &why);
    bool still_ours(std::string &why) const;
    void take_back(off_t from, off_t to, std::string &why);

    std::string m_path;
    int m_lock_fd = -1;
    int m_folder_fd = -1;
    int m_fd = -1;
    dev_t m_folder_dev = 0;
    ino_t m_folder_ino = 0;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    off_t m_size = 0; // the snapshot and the whole records
    off_t m_end = 0;  // with the zeros made ahead
    off_t m_snapshot_size = 0;
    std::optional<std::string> m_snapshot;
    std::vector<Record> m_records;
    int m_torn_line = 0;
    std::string m_moved_to;
    bool m_unfinished_snapshot = false;
    // A write failed: what is on disk may not be what was acknowledged.
    bool m_broken = false;
};

} // namespace emulator
