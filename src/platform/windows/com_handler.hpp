// COM objects of our own (the WebView2 completion and event handlers: a std::function each) and a
// holder for one COM reference.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>

namespace corvane::win {

// IUnknown for an object of ours: born holding its creator's one reference, answering IUnknown
// and each of Iids with Interface.
template <typename Interface, const IID*... Iids>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || ((riid == *Iids) || ...)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

template <typename Interface, const IID* Iid, typename First, typename Second>
class ComHandler final : public ComObject<Interface, Iid> {
 public:
  explicit ComHandler(std::function<HRESULT(First, Second)> function)
      : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
    return function_(first, second);
  }

 private:
  std::function<HRESULT(First, Second)> function_;
};

// The caller owns the one reference of the result.
template <typename Interface, const IID* Iid, typename First, typename Second>
Interface* make_handler(std::function<HRESULT(First, Second)> function) {
  return new ComHandler<Interface, Iid, First, Second>(std::move(function));
}

// Holds one COM reference; moving hands it on.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* adopted) : pointer_(adopted) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) noexcept : pointer_(other.release()) {}
  ComRef& operator=(ComRef&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~ComRef() { reset(); }
  void reset(T* adopted = nullptr) {
    T* const old = pointer_;
    pointer_ = adopted;
    if (old != nullptr) old->Release();
  }
  // Gives up the reference to the caller, who then owns it.
  T* release() {
    T* const held = pointer_;
    pointer_ = nullptr;
    return held;
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  T& operator*() const { return *pointer_; }
  T** put() {
    reset();
    return &pointer_;
  }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

}  // namespace corvane::win
