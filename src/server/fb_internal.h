#pragma once

// Shared by the access layer's sources only: the client library's interfaces and small helpers
// around its status objects and reference counting.

#include <firebird/Interface.h>
#include <ibase.h>

#include <string>

#include "server/fb_client.h"
#include "server/fb_error.h"

namespace marlo::fbdetail {

// One status object for one or more calls; Check() turns an error into FbError.
class Status {
public:
    explicit Status(const FbClient& client)
        : client_(client), status_(client.Master()->getStatus()), wrapper_(status_) {}
    ~Status() { status_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    Firebird::CheckStatusWrapper* get() { return &wrapper_; }
    bool Failed() const { return (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    // Throws FbError with the status codes and formatted text when the last call failed.
    void Check();
    FbError ToError();
    void Clear() { wrapper_.init(); }

private:
    const FbClient& client_;
    Firebird::IStatus* status_;
    Firebird::CheckStatusWrapper wrapper_;
};

// Holds one reference of a reference-counted interface and releases it.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = other.p_;
            other.p_ = nullptr;
        }
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* release() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void reset(T* p = nullptr) {
        if (p_) p_->release();
        p_ = p;
    }

private:
    T* p_ = nullptr;
};

// Owns an IXpbBuilder (a disposable, not reference-counted).
class Xpb {
public:
    Xpb(const FbClient& client, unsigned kind);
    ~Xpb() { builder_->dispose(); }
    Xpb(const Xpb&) = delete;
    Xpb& operator=(const Xpb&) = delete;
    Firebird::IXpbBuilder* operator->() const { return builder_; }
    Firebird::IXpbBuilder* get() const { return builder_; }
    const unsigned char* Buffer(Status& status);
    unsigned Length(Status& status);

private:
    Firebird::IXpbBuilder* builder_ = nullptr;
};

// Server texts (messages) are UTF-8 from the newer servers and single-byte from others: valid UTF-8
// is kept, anything else is read as Windows-1250.
std::string MessageTextToUtf8(const std::string& text);

}  // namespace marlo::fbdetail
