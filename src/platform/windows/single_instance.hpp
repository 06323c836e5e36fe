// One running instance per user session, keyed by the application identifier: a named mutex
// says whether one runs, its message window (a class named after the identifier) receives the
// hand-over of a later launch.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

namespace corvane::win {

class SingleInstance {
 public:
  enum class Role { First, HandedOver };

  // Takes the instance mutex. When another instance holds it (or holds it with rights this
  // process lacks, as a copy with administrator rights does), finds that instance's message
  // window, lets it take the foreground and hands over with WM_COPYDATA: Role::HandedOver,
  // and the caller exits 0 without creating any window.
  static std::expected<SingleInstance, std::string> acquire(const std::wstring& identifier);

  SingleInstance(SingleInstance&& other) noexcept;
  SingleInstance& operator=(SingleInstance&&) = delete;
  SingleInstance(const SingleInstance&) = delete;
  ~SingleInstance();

  Role role() const { return role_; }
  static std::wstring window_class_name(const std::wstring& identifier);

 private:
  SingleInstance(HANDLE mutex, Role role) : mutex_(mutex), role_(role) {}
  HANDLE mutex_;
  Role role_;
};

}  // namespace corvane::win
