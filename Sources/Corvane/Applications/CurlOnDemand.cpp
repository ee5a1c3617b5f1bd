// libcurl, opened the first time it is used.
//
// Linked, libcurl is loaded at every start with some twenty libraries of its own (TLS, Kerberos,
// LDAP, SSH, IDN …) whose loading and constructors cost the application's first frame a third of
// a bare window's start, while only the update checks ever use it. These definitions of the entry
// points the engines call stand in for the library's: the first call opens libcurl.so.4 by its
// soname (the dynamic linker's usual search, as for a linked library) and each call goes to the
// library's own function. Where it cannot be opened, calls fail as libcurl reports failures:
// no handle, CURLE_FAILED_INIT, CURLUE_OUT_OF_MEMORY.
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>

namespace {

void* curlLibrary() {
    static void* const handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The library's own definition of `name` (never this file's), or null.
template <typename Function>
Function* curlFunction(const char* name) {
    void* const handle = curlLibrary();
    return handle == nullptr ? nullptr : reinterpret_cast<Function*>(::dlsym(handle, name));
}

}  // namespace

#define CORVANE_CURL_REAL(name) static auto* const real = curlFunction<decltype(name)>(#name)

extern "C" {

CURLcode curl_global_init(long flags) {
    CORVANE_CURL_REAL(curl_global_init);
    return real != nullptr ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    CORVANE_CURL_REAL(curl_easy_init);
    return real != nullptr ? real() : nullptr;
}

// The value's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    CORVANE_CURL_REAL(curl_easy_setopt);
    if (real == nullptr) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, option);
    CURLcode result = CURLE_FAILED_INIT;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(handle, option, va_arg(values, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = real(handle, option, va_arg(values, curl_off_t));
    } else {  // an object, a function or a blob: one pointer
        result = real(handle, option, va_arg(values, void*));
    }
    va_end(values);
    return result;
}

CURLcode curl_easy_perform(CURL* handle) {
    CORVANE_CURL_REAL(curl_easy_perform);
    return real != nullptr ? real(handle) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    CORVANE_CURL_REAL(curl_easy_getinfo);
    if (real == nullptr) return CURLE_FAILED_INIT;
    va_list values;
    va_start(values, info);
    const CURLcode result = real(handle, info, va_arg(values, void*));
    va_end(values);
    return result;
}

void curl_easy_cleanup(CURL* handle) {
    CORVANE_CURL_REAL(curl_easy_cleanup);
    if (real != nullptr) real(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    CORVANE_CURL_REAL(curl_easy_strerror);
    return real != nullptr ? real(code) : "libcurl unavailable";
}

void curl_free(void* pointer) {
    CORVANE_CURL_REAL(curl_free);
    if (real != nullptr) real(pointer);
}

CURLU* curl_url() {
    CORVANE_CURL_REAL(curl_url);
    return real != nullptr ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    CORVANE_CURL_REAL(curl_url_cleanup);
    if (real != nullptr) real(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    CORVANE_CURL_REAL(curl_url_get);
    return real != nullptr ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    CORVANE_CURL_REAL(curl_url_set);
    return real != nullptr ? real(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"

#undef CORVANE_CURL_REAL
