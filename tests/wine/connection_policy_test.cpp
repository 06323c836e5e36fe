// The administrator's policy value, read as the program reads it from the real registry.
#include <windows.h>

#include <gtest/gtest.h>

#include "rewrite/connection.hpp"

namespace corvane {
namespace {

constexpr const wchar_t* kPolicyKey = L"Software\\Policies\\com.corvane.desktop";

// The policy key for one test, gone again afterwards whatever the test found.
class PolicyKey {
 public:
  PolicyKey() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey); }
  ~PolicyKey() {
    if (key_) RegCloseKey(key_);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey);
  }
  PolicyKey(const PolicyKey&) = delete;
  PolicyKey& operator=(const PolicyKey&) = delete;

  LSTATUS create() {
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key_, nullptr);
  }
  LSTATUS set(DWORD value) {
    return RegSetValueExW(key_, L"AllowDirectConnection", 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&value), sizeof(value));
  }

 private:
  HKEY key_ = nullptr;
};

TEST(ConnectionPolicyValue, OnlyAnExplicitZeroForbidsDirectConnections) {
  PolicyKey policy;
  EXPECT_TRUE(read_system_connection_policy().allow_direct) << "no policy key";
  const LSTATUS created = policy.create();
  // A real Windows lets only administrators write there; Wine lets the test.
  if (created == ERROR_ACCESS_DENIED)
    GTEST_SKIP() << "the machine's policy key needs an administrator";
  ASSERT_EQ(created, ERROR_SUCCESS);
  EXPECT_TRUE(read_system_connection_policy().allow_direct) << "a key without the value";
  struct Case {
    DWORD value;
    bool allowed;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{0, false}}) {
    ASSERT_EQ(policy.set(c.value), ERROR_SUCCESS);
    EXPECT_EQ(read_system_connection_policy().allow_direct, c.allowed) << c.value;
  }
}

}  // namespace
}  // namespace corvane
