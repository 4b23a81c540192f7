#pragma once
// An owning pointer for a C library's handle, released by the library's own
// function: no path can forget the release or release twice.
#include <memory>

namespace kova {

template <auto Release>
struct CHandleRelease {
    template <typename T>
    void operator()(T* handle) const {
        Release(handle);  // unique_ptr never passes null
    }
};

// e.g. CHandle<CURL, curl_easy_cleanup>
template <typename T, auto Release>
using CHandle = std::unique_ptr<T, CHandleRelease<Release>>;

}  // namespace kova
