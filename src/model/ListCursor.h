#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Iteration with a cursor that the caller keeps: "first" sets the cursor to -1
// and calls "next"; "next" moves the cursor on by one and returns the element
// there, or nullptr once the cursor has left the list.
template <class T> T* CursorNext(const std::vector<std::unique_ptr<T>>& list, int& cursor) {
    ++cursor;
    if (cursor < 0 || static_cast<std::size_t>(cursor) >= list.size())
        return nullptr;
    return list[static_cast<std::size_t>(cursor)].get();
}

template <class T> T* CursorFirst(const std::vector<std::unique_ptr<T>>& list, int& cursor) {
    cursor = -1;
    return CursorNext(list, cursor);
}

// The element at a position, or nullptr outside the list.
template <class T> T* ElementAt(const std::vector<std::unique_ptr<T>>& list, int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        return nullptr;
    return list[static_cast<std::size_t>(index)].get();
}
