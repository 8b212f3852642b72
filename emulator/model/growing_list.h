// A list that only grows, shared by the copies of the model that a refused
// command falls back on: each copy reads its own first count items, so a
// copy costs the same however long the list. Of copies that share it, one
// alone lives on.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace emulator {

template <class T> class GrowingList {
public:
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    const T &back() const { return (*m_items)[m_count - 1]; }
    const T *begin() const { return m_items->data(); }
    const T *end() const { return m_items->data() + m_count; }
    void push_back(T item)
    {
        // What a copy dropped since added goes.
        m_items->resize(m_count);
        m_items->push_back(std::move(item));
        ++m_count;
    }

private:
    std::shared_ptr<std::vector<T>> m_items = std::make_shared<std::vector<T>>();
    std::size_t m_count = 0;
};

} // namespace emulator
