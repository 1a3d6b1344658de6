#pragma once

#include <string>

namespace Firebird {
class IMaster;
class IProvider;
class IUtil;
}  // namespace Firebird

namespace marlo {

// Makes the process's LC_CTYPE a UTF-8 one (C.UTF-8 unless it already is UTF-8). The client library
// reads database and file names in the LC_CTYPE character set, so without this a name such as
// ".../Biuro Kraków/x.fdb" cannot be attached under the C locale. Call it before talking to Firebird;
// FbClient calls it too. Returns true when LC_CTYPE is UTF-8 afterwards.
bool EnsureUtf8CType();

// The Firebird client library, loaded at run time (dlopen of libfbclient.so.2, entry point
// fb_get_master_interface). The program creates one and hands it to every connection by reference.
//
// The library itself stays loaded for the rest of the process once opened (RTLD_NODELETE): the client
// library keeps threads and exit handlers of its own that must not lose their code, so unloading it is
// never safe. Several FbClient objects therefore share one loaded library through the loader's own
// reference count; no state of ours is global.
class FbClient {
public:
    static constexpr const char* kDefaultLibrary = "libfbclient.so.2";

    // Loads the library (a file name or a path) and calls EnsureUtf8CType. Throws FbError naming the
    // library when it or its entry point cannot be found.
    explicit FbClient(const std::string& library = kDefaultLibrary);
    ~FbClient();
    FbClient(const FbClient&) = delete;
    FbClient& operator=(const FbClient&) = delete;

    const std::string& LibraryName() const { return library_; }
    // Client library version as major * 256 + minor (e.g. 0x300 for 3.0).
    unsigned ClientVersion() const;
    // A classic entry point of the library (e.g. "isc_dsql_batch_execute_immed"), or nullptr when the
    // library has none of that name.
    void* Symbol(const char* name) const;

    // The library's interfaces, for the access layer's own classes.
    Firebird::IMaster* Master() const { return master_; }
    Firebird::IUtil* Util() const { return util_; }
    Firebird::IProvider* Provider() const { return provider_; }

private:
    std::string library_;
    void* handle_ = nullptr;
    Firebird::IMaster* master_ = nullptr;
    Firebird::IUtil* util_ = nullptr;
    Firebird::IProvider* provider_ = nullptr;
};

}  // namespace marlo
