// An owned reference to a COM object, released once when the pointer goes.
// (The toolchain's WRL ComPtr adds a reference in Attach, which would leak
// every object handed to it fresh.)
#pragma once

#include <utility>

namespace ambertide::platform::win32 {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller owns: a new object, an out parameter.
  static ComPtr adopt(T* object) {
    ComPtr pointer;
    pointer.object_ = object;
    return pointer;
  }
  // Adds a reference of its own: an object a callback was handed.
  static ComPtr share(T* object) {
    if (object != nullptr) object->AddRef();
    return adopt(object);
  }

  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  // For an out parameter; what was held is released first.
  T** put() {
    reset();
    return &object_;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace ambertide::platform::win32
