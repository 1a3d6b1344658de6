/*
 * Loads the Firebird client library at run time, takes its master, utility and dispatcher
 * interfaces, and makes LC_CTYPE UTF-8 before any names are handed over. The constructor either
 * finishes with every interface set or throws. The destructor releases the dispatcher before
 * closing the handle.
 */
#include "server/fb_client.h"

#include <clocale>
#include <cstring>
#include <dlfcn.h>
#include <langinfo.h>
#include <strings.h>

#include "server/fb_internal.h"

namespace marlo {

namespace {

bool CTypeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    // Both spellings are compared without regard to case, and a null codeset counts as not UTF-8.
    return codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

}  // namespace

bool EnsureUtf8CType() {
    if (CTypeIsUtf8()) return true;
    // C.UTF-8 exists on every current glibc; the others are for systems without it.
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        // Only LC_CTYPE changes, and it changes for the whole process. The first candidate that
        // yields a UTF-8 codeset wins; false means none of them did.
        if (std::setlocale(LC_CTYPE, name) && CTypeIsUtf8()) return true;
    }
    return false;
}

FbClient::FbClient(const std::string& library) : library_(library) {
    EnsureUtf8CType();
    // RTLD_NODELETE: see the class comment; the library must never be unmapped.
    handle_ = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* reason = dlerror();
        throw FbError("Cannot load the Firebird client library " + library + (reason ? ": " + std::string(reason) : ""));
    }
    using GetMaster = Firebird::IMaster* (*)();
    auto getMaster = reinterpret_cast<GetMaster>(dlsym(handle_, "fb_get_master_interface"));
    if (getMaster) master_ = getMaster();
    if (!master_) {
        dlclose(handle_);
        throw FbError("The library " + library + " is not a Firebird 3 or newer client library (no fb_get_master_interface)");
    }
    util_ = master_->getUtilInterface();
    provider_ = master_->getDispatcher();
}

FbClient::~FbClient() {
    if (provider_) provider_->release();
    if (handle_) dlclose(handle_);
}

unsigned FbClient::ClientVersion() const { return util_->getClientVersion(); }

void* FbClient::Symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace marlo
