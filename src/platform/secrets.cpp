#include "platform/secrets.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/settings_store.hpp"
#include "core/text.hpp"

namespace corvane {

std::string_view secret_key(SecretName name) {
  return name == SecretName::InviteCode ? "inviteCode" : "apiKey";
}

std::optional<SecretName> secret_named(std::string_view key) {
  for (SecretName name : {SecretName::InviteCode, SecretName::ApiKey}) {
    if (secret_key(name) == key) return name;
  }
  return std::nullopt;
}

namespace {

constexpr std::array kAllSecrets = {SecretName::InviteCode, SecretName::ApiKey};
using Values = std::array<std::optional<std::string>, kAllSecrets.size()>;

std::size_t slot(SecretName name) { return static_cast<std::size_t>(name); }

std::optional<std::string> usable(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// What the diagnostics log calls a secret; never the secret itself.
std::string_view what(SecretName name) {
  return name == SecretName::InviteCode ? "the invite code" : "the API key";
}

std::string not_stored(SecretName name, std::string_view detail) {
  std::string text = name == SecretName::InviteCode ? "초대 코드를 저장하지 못했어요."
                                                    : "API 키를 저장하지 못했어요.";
  if (!detail.empty()) {
    text += " (";
    text += detail;
    text += ')';
  }
  return text;
}

// A string member of the settings file, the way older versions stored a secret there.
std::optional<std::string> string_in_settings(const SettingsStore* settings, SecretName name) {
  if (settings == nullptr) return std::nullopt;
  const SettingsStore::Value stored = settings->get(secret_key(name));
  if (!stored.exists || !stored.value.is_string()) return std::nullopt;
  return stored.value.get<std::string>();
}

// Control characters would end up inside an HTTP header; the page hears why, the store is
// never asked.
bool has_control_characters(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

// What the worker thread and the owner's thread share. The queue and the gate have a mutex;
// the copy belongs to the owner's thread alone and is only touched by tasks posted there.
struct Secrets::Shared : std::enable_shared_from_this<Shared> {
  struct Copy {
    Values values;
    bool loaded = false;
    std::vector<std::function<void()>> waiting;
  };

  Parts parts;
  Copy copy;                      // the owner's thread only
  std::atomic<bool> gone{false};  // the keeper was destroyed (set on the owner's thread)

  std::mutex mutex;  // guards the three below
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool closed = false;         // the keeper is gone: nothing more is posted, the worker ends
  bool load_reported = false;  // for wait_until_loaded

  // Worker thread only.
  std::unique_ptr<CredentialStore> store;

  // Hands a result to the owner's thread, unless the keeper is gone by the time it runs.
  void report(std::function<void(Shared&)> apply) {
    auto task = [weak = weak_from_this(), apply = std::move(apply)] {
      auto self = weak.lock();
      if (self && !self->gone) apply(*self);
    };
    std::unique_lock lock(mutex);
    if (closed) return;
    if (!parts.post) {
      // No owner's thread: the results are applied here, and read after wait_until_loaded.
      lock.unlock();
      task();
      return;
    }
    // Held while posting, so once the destructor has closed the gate no post reaches a poster
    // that may be gone with the keeper's owner.
    parts.post(std::move(task));
  }

  // Behind the same gate as a report: the log may belong to the keeper's owner, gone once the
  // destructor has closed the gate while the worker was still loading.
  void log(const std::string& line) {
    std::lock_guard lock(mutex);
    if (closed || !parts.log) return;
    parts.log(line);
  }

  Values load();
  std::expected<void, std::string> write(SecretName name, const std::string& value);
  void run();
};

Values Secrets::Shared::load() {
  if (parts.open_store) {
    auto opened = parts.open_store();
    if (opened) {
      store = std::move(*opened);
      log("secrets: kept in the " + std::string(store->name()));
    } else {
      log("secrets: " + opened.error() + "; kept in settings.json, readable by this user only");
    }
  }
  SettingsStore* settings = parts.settings.get();
  Values values;
  bool settings_changed = false;
  for (SecretName name : kAllSecrets) {
    const std::optional<std::string> old = string_in_settings(settings, name);
    if (!store) {
      values[slot(name)] = old ? usable(*old) : std::nullopt;
      continue;
    }
    if (old && parts.move_from_settings) {
      // The settings file's code is the newer word: it is there only because a version from
      // before the system store wrote it, or someone put it there by hand.
      const std::optional<std::string> code = usable(*old);
      auto moved = code ? store->write(name, *code) : std::expected<void, std::string>{};
      if (moved) {
        settings->erase(secret_key(name));
        settings_changed = true;
        if (code) log("secrets: moved " + std::string(what(name)) + " from settings.json");
      } else {
        // It stays in the file for the next start to try again, and is used meanwhile.
        log("secrets: could not move " + std::string(what(name)) +
            " from settings.json: " + moved.error());
        values[slot(name)] = code;
        continue;
      }
      if (code) {
        values[slot(name)] = code;
        continue;
      }
    } else if (old) {
      if (auto code = usable(*old)) {
        values[slot(name)] = std::move(code);
        continue;
      }
    }
    auto stored = store->read(name);
    if (!stored) {
      log("secrets: could not read " + std::string(what(name)) + ": " + stored.error());
    } else if (*stored) {
      values[slot(name)] = usable(**stored);
    }
  }
  if (settings_changed) {
    // Until this lands the file still holds the code: the next start moves it again.
    if (auto saved = settings->save(); !saved) log("secrets: settings.json: " + saved.error());
  }
  return values;
}

std::expected<void, std::string> Secrets::Shared::write(SecretName name, const std::string& value) {
  SettingsStore* settings = parts.settings.get();
  if (!store) {
    if (settings == nullptr) return std::unexpected(not_stored(name, "설정 파일을 열 수 없어요"));
    const SettingsStore::Value before = settings->get(secret_key(name));
    if (value.empty()) {
      settings->erase(secret_key(name));
    } else if (auto set = settings->set(secret_key(name), value); !set) {
      return std::unexpected(not_stored(name, set.error()));
    }
    if (auto saved = settings->save(); !saved) {
      // A write reported as failed must not land later, with the next save of other settings.
      if (before.exists) {
        (void)settings->set(secret_key(name), before.value);
      } else {
        settings->erase(secret_key(name));
      }
      return std::unexpected(not_stored(name, saved.error()));
    }
    return {};
  }
  auto written = value.empty() ? store->erase(name) : store->write(name, value);
  if (!written) return std::unexpected(not_stored(name, written.error()));
  // A code an earlier move left behind in the file would come back at the next start and
  // win over this one.
  if (parts.move_from_settings && string_in_settings(settings, name)) {
    settings->erase(secret_key(name));
    (void)settings->save();
  }
  return {};
}

void Secrets::Shared::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex);
      wake.wait(lock, [this] { return closed || !jobs.empty(); });
      if (closed) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
  }
}

std::unique_ptr<Secrets> Secrets::start(Parts parts) {
  auto shared = std::make_shared<Shared>();
  shared->parts = std::move(parts);
  Shared& s = *shared;
  if (!s.parts.open_store) {
    // The settings file alone is read from its in-memory object, which never blocks: loaded
    // before anyone can ask.
    s.copy.values = s.load();
    s.copy.loaded = true;
    s.load_reported = true;
  } else {
    s.jobs.emplace_back([&s] {
      Values values = s.load();
      s.report([values = std::move(values)](Shared& self) mutable {
        self.copy.values = std::move(values);
        self.copy.loaded = true;
        auto waiting = std::move(self.copy.waiting);
        self.copy.waiting.clear();
        {
          std::lock_guard lock(self.mutex);
          self.load_reported = true;
        }
        self.wake.notify_all();
        for (auto& task : waiting) task();
      });
    });
  }
  // Detached: a store call may wait on the user (an unlock prompt) for as long as they like,
  // and quitting must not wait with it. The thread owns what it uses through `shared`.
  std::thread([shared] { shared->run(); }).detach();
  return std::unique_ptr<Secrets>(new Secrets(std::move(shared)));
}

Secrets::Secrets(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

Secrets::~Secrets() {
  shared_->gone = true;
  // What waited for the load holds on to the owner's objects, which go with the keeper.
  shared_->copy.waiting.clear();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->wake.notify_all();
}

bool Secrets::loaded() const { return shared_->copy.loaded; }

void Secrets::when_loaded(std::function<void()> task) {
  if (shared_->copy.loaded) return task();
  shared_->copy.waiting.push_back(std::move(task));
}

std::optional<std::string> Secrets::get(SecretName name) const {
  return shared_->copy.values[slot(name)];
}

void Secrets::set(SecretName name, std::string value, WriteDone done) {
  const std::string trimmed(trim_white_space(value));
  if (trimmed.size() > kMaxSecretBytes) {
    return done(std::unexpected(not_stored(name, "너무 길어요")));
  }
  if (has_control_characters(trimmed)) {
    return done(std::unexpected(not_stored(name, "쓸 수 없는 문자가 들어 있어요")));
  }
  Shared& s = *shared_;
  if (!s.parts.open_store) {
    // The settings file alone, as it always was: one write on the caller's thread, answered
    // before this returns.
    auto outcome = s.write(name, trimmed);
    if (outcome) s.copy.values[slot(name)] = usable(trimmed);
    return done(std::move(outcome));
  }
  {
    std::lock_guard lock(s.mutex);
    s.jobs.emplace_back([&s, name, trimmed, done = std::move(done)]() mutable {
      auto outcome = s.write(name, trimmed);
      s.report([name, trimmed, done = std::move(done),
                outcome = std::move(outcome)](Shared& self) mutable {
        if (outcome) self.copy.values[slot(name)] = usable(trimmed);
        done(std::move(outcome));
      });
    });
  }
  s.wake.notify_all();
}

void Secrets::wait_until_loaded() {
  std::unique_lock lock(shared_->mutex);
  shared_->wake.wait(lock, [this] { return shared_->load_reported; });
}

}  // namespace corvane
