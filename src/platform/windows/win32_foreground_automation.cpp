// UI Automation's word on the focused element's selection. MinGW's headers declare none of
// the client interfaces, so the few used here are declared below, each only as far as the
// last method called: a COM interface's methods sit in its table in the documented order, and
// nothing past the last one used needs a name.
#include <objbase.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/windows/com_handler.hpp"
#include "platform/windows/win32_foreground_evidence.hpp"

namespace corvane::win {

namespace {

// {ff48dba4-60ef-4201-aa87-54103eef594e}
constexpr CLSID kClsidAutomation = {
    0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {30cbe57d-d9d0-452a-ab13-7ac5ac4825ee}
constexpr IID kIidAutomation = {
    0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// {32eba289-3583-42c9-9c59-3b6d9a1e9b6a}
constexpr IID kIidTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
constexpr int kTextPatternId = 10014;
constexpr int kEndpointStart = 0;
constexpr int kEndpointEnd = 1;

struct TextRange : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Clone(TextRange** clone) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(TextRange* range, BOOL* same) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int endpoint, TextRange* range,
                                                     int target_endpoint, int* result) = 0;
};

struct TextRangeArray : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, TextRange** range) = 0;
};

struct TextPattern : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT point, TextRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IUnknown* child, TextRange** range) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(TextRangeArray** ranges) = 0;
};

struct Element : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirst(int, void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAll(int, void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(int, void*, void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(int, void*, void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(void*, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(int, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(int, BOOL, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(int, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(int, BOOL, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(int pattern, REFIID iid, void** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(int, REFIID, void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(int, IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedPattern(int, IUnknown**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedParent(Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCachedChildren(void**) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* process_id) = 0;
};

struct Automation : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CompareElements(Element*, Element*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(void*, void*, BOOL*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT, Element**) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(Element** element) = 0;
};

// 1: nothing selected, 0: a selection, -1: cannot tell.
int ask_automation(DWORD process_id) {
  ComApartment apartment(COINIT_MULTITHREADED);
  if (FAILED(apartment.result())) return -1;
  ComRef<Automation> automation;
  if (FAILED(CoCreateInstance(kClsidAutomation, nullptr, CLSCTX_INPROC_SERVER, kIidAutomation,
                              reinterpret_cast<void**>(automation.put()))) ||
      !automation) {
    return -1;
  }
  ComRef<Element> focused;
  if (FAILED(automation->GetFocusedElement(focused.put())) || !focused) return -1;
  // The focus may have moved to another program since the press: its answer is not this one's.
  int element_process = 0;
  if (FAILED(focused->get_CurrentProcessId(&element_process)) ||
      static_cast<DWORD>(element_process) != process_id) {
    return -1;
  }
  ComRef<TextPattern> text;
  if (FAILED(focused->GetCurrentPatternAs(kTextPatternId, kIidTextPattern,
                                          reinterpret_cast<void**>(text.put()))) ||
      !text) {
    return -1;
  }
  ComRef<TextRangeArray> ranges;
  if (FAILED(text->GetSelection(ranges.put())) || !ranges) return -1;
  int count = 0;
  // No range at all says nothing for sure (some providers give none for a caret, some for a
  // control without a selection); several are a selection of several parts.
  if (FAILED(ranges->get_Length(&count)) || count < 1) return -1;
  if (count > 1) return 0;
  ComRef<TextRange> range;
  if (FAILED(ranges->GetElement(0, range.put())) || !range) return -1;
  int order = 0;
  if (FAILED(range->CompareEndpoints(kEndpointStart, range.get(), kEndpointEnd, &order))) return -1;
  return order == 0 ? 1 : 0;
}

// UI Automation waits on the target program, and a busy one answers late (its own time-outs
// run to seconds); the grab asks for this long at most and then copies as it always did.
constexpr std::chrono::milliseconds kAutomationBound{250};

}  // namespace

std::optional<bool> automation_selection_empty(HWND window) {
  DWORD process_id = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &process_id) == 0) return std::nullopt;
  // The question runs on a thread of its own so the bound holds; one that overruns finishes
  // on its own, and its late answer goes nowhere.
  auto answer = std::make_shared<std::promise<int>>();
  std::future<int> future = answer->get_future();
  std::thread([answer, process_id] { answer->set_value(ask_automation(process_id)); }).detach();
  if (future.wait_for(kAutomationBound) != std::future_status::ready) return std::nullopt;
  const int said = future.get();
  if (said < 0) return std::nullopt;
  return said == 1;
}

}  // namespace corvane::win
