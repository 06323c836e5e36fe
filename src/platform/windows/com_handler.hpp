// COM objects of our own (the WebView2 completion and event handlers: a std::function each), a
// holder for one COM reference, the asking of an object for another of its interfaces, and an
// apartment for the length of one call.
#pragma once

#include <windows.h>
#include <objbase.h>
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

// COM on this thread for the length of one call. A thread that has an apartment already keeps
// it: only a call that initialised COM uninitialises it again. Declared before the COM objects
// of the call, so every one is released before the apartment goes.
class ComApartment {
 public:
  explicit ComApartment(DWORD model) : result_(CoInitializeEx(nullptr, model)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  // S_FALSE: the thread had this model already; RPC_E_CHANGED_MODE: it lives in the other one.
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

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

// The two arguments of a handler interface's Invoke.
template <typename Method>
struct InvokeArguments;
template <typename Class, typename First, typename Second>
struct InvokeArguments<HRESULT (STDMETHODCALLTYPE Class::*)(First, Second)> {
  using FirstType = First;
  using SecondType = Second;
};

template <typename Interface, const IID* Iid>
class ComHandler final : public ComObject<Interface, Iid> {
  using Arguments = InvokeArguments<decltype(&Interface::Invoke)>;
  using First = typename Arguments::FirstType;
  using Second = typename Arguments::SecondType;

 public:
  explicit ComHandler(std::function<HRESULT(First, Second)> function)
      : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(First first, Second second) override {
    return function_(first, second);
  }

 private:
  std::function<HRESULT(First, Second)> function_;
};

// A handler object of Interface (a WebView2 completion or event handler) calling function;
// the one reference is the result's.
template <typename Interface, const IID* Iid, typename Function>
ComRef<Interface> make_handler(Function function) {
  return ComRef<Interface>(new ComHandler<Interface, Iid>(std::move(function)));
}

// from's Interface, or nothing when it does not have it (a runtime too old to know it).
template <typename Interface>
ComRef<Interface> query(IUnknown* from, REFIID iid) {
  ComRef<Interface> result;
  if (from == nullptr ||
      FAILED(from->QueryInterface(iid, reinterpret_cast<void**>(result.put())))) {
    result.reset();
  }
  return result;
}

}  // namespace corvane::win
