// The WinHTTP transport against a real HTTP server on loopback. The server waits for the client
// to report a piece before it sends the next one, so a transport that held pieces back would
// stall these tests instead of passing them slowly.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "http_transport_contract.hpp"
#include "loopback_server.hpp"
#include "platform/http_transport.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/winhttp_headers.hpp"
#include "under_wine.hpp"

namespace corvane::win {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::ServerConnection;

constexpr auto kBound = corvane::testing::kTransportBound;

using Recorder = corvane::testing::ExchangeRecorder;

std::shared_ptr<HttpTransport> transport() {
  auto created = create_http_transport();
  if (!created) ADD_FAILURE() << created.error();
  return created ? *created : nullptr;
}

HttpRequest rewrite_request(const std::string& url) {
  return HttpRequest{url,
                     {{"Authorization", "Bearer code-123"}, {"Content-Type", "application/json"}},
                     R"({"text":"안녕","preset":"report","note":null})"};
}

constexpr std::string_view kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

TEST(WinHttpTransport, DeliversEachPieceAsItArrives) {
  const std::vector<std::string> pieces{"첫 조각, ", "둘째 조각, ", "마지막"};
  std::size_t length = 0;
  for (const std::string& piece : pieces) length += piece.size();
  auto recorder = std::make_shared<Recorder>();
  ReceivedRequest seen;
  bool held_back = false;
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest& request) {
    seen = request;
    connection.send(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(length) + "\r\n\r\n");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      connection.send(pieces[i]);
      if (!recorder->wait_for_pieces(i + 1)) held_back = true;
    }
    return true;
  });
  auto http = transport();
  http->post(rewrite_request(server.url("/api/rewrite")), recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_FALSE(held_back);
  EXPECT_EQ(recorder->status(), 200);
  EXPECT_EQ(recorder->pieces(), pieces);
  EXPECT_EQ(recorder->ending(), "end");
  EXPECT_EQ(recorder->threads_seen(), 1u);

  EXPECT_TRUE(seen.head.starts_with("POST /api/rewrite HTTP/1.1\r\n")) << seen.head;
  EXPECT_NE(seen.head.find("\r\nAuthorization: Bearer code-123"), std::string::npos);
  EXPECT_NE(seen.head.find("\r\nContent-Type: application/json"), std::string::npos);
  EXPECT_NE(seen.head.find("\r\nAccept: */*"), std::string::npos);
  EXPECT_EQ(seen.body, R"({"text":"안녕","preset":"report","note":null})");
}

// A chunked body, the framing streaming services use. Not in lock step with the client: Wine's
// WinHTTP reads the next chunk's size line before it completes a read, so it hands over each
// chunk only once the next one has begun (Windows does not wait).
TEST(WinHttpTransport, StreamsAChunkedBody) {
  auto recorder = std::make_shared<Recorder>();
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
    connection.send(kChunkedHead);
    for (const char* piece : {"첫 조각, ", "둘째 조각, ", "마지막"}) {
      connection.send_chunk(piece);
      std::this_thread::sleep_for(50ms);  // separate pieces on the wire, as a service writes
    }
    connection.send("0\r\n\r\n");
    return true;
  });
  auto http = transport();
  http->post(rewrite_request(server.url("/api/rewrite")), recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_EQ(recorder->status(), 200);
  EXPECT_GE(recorder->pieces().size(), 2u);
  EXPECT_EQ(recorder->body(), "첫 조각, 둘째 조각, 마지막");
  EXPECT_EQ(recorder->ending(), "end");
}

TEST(WinHttpTransport, HandsOverAHangulSyllableSplitAcrossPieces) {
  // "안녕 가요": the syllable 가 (EA B0 80) is cut after its first byte.
  const std::string first = "안녕 \xEA";
  const std::string second = "\xB0\x80요";
  auto recorder = std::make_shared<Recorder>();
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: " +
                    std::to_string(first.size() + second.size()) + "\r\n\r\n");
    connection.send(first);
    recorder->wait_for_pieces(1);
    connection.send(second);
    return true;
  });
  transport()->post(rewrite_request(server.url("/api/rewrite")), recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_EQ(recorder->pieces(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(recorder->body(), "안녕 가요");
  EXPECT_EQ(recorder->ending(), "end");
}

TEST(WinHttpTransport, ReadsAnErrorBodyWhole) {
  const std::string body = R"({"code":"invalid_code","message":"초대 코드가 올바르지 않아요."})";
  auto recorder = std::make_shared<Recorder>();
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
    connection.send(
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    return true;
  });
  transport()->post(rewrite_request(server.url("/api/rewrite")), recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_EQ(recorder->status(), 401);
  EXPECT_EQ(recorder->body(), body);
  EXPECT_EQ(recorder->ending(), "end");
}

TEST(WinHttpTransport, ReportsAConnectionCutMidBodyAsAStreamFailure) {
  struct Case {
    const char* name;
    std::string head;
    std::string first_piece;  // sent as is, then the server closes the connection
    bool piece_is_delivered_first;
    // Wine's WinHTTP ends a chunked body cut before its last chunk as if it were complete;
    // the framing is hidden from us, so only Windows itself can report it.
    bool wine_reports_it = true;
  };
  const Case cases[] = {
      {"announced length not reached", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "앞부분",
       true},
      // Wine holds a chunk back until the next size line (see StreamsAChunkedBody), so the
      // server cannot wait for it here.
      {"chunked body without its last chunk", std::string(kChunkedHead), "3\r\nabc\r\n", false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.wine_reports_it && testing::running_under_wine()) continue;
    auto recorder = std::make_shared<Recorder>();
    LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
      connection.send(c.head + c.first_piece);
      if (c.piece_is_delivered_first) recorder->wait_for_pieces(1);
      return false;  // close the connection
    });
    transport()->post(rewrite_request(server.url("/api/rewrite")), recorder);

    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_EQ(recorder->status(), 200);
    if (c.piece_is_delivered_first) {
      EXPECT_EQ(recorder->pieces().size(), 1u);
    }
    EXPECT_TRUE(recorder->ending().starts_with("stream: ")) << recorder->ending();
  }
}

TEST(WinHttpTransport, ReportsAConnectFailureWithoutAHead) {
  // A port that was just free: nobody listens there.
  int closed_port = 0;
  {
    LoopbackServer gone([](ServerConnection&, const ReceivedRequest&) { return false; });
    closed_port = gone.port();
  }
  const std::string cases[] = {
      "http://127.0.0.1:" + std::to_string(closed_port) + "/api/rewrite",
      "/api/rewrite",
      "ftp://127.0.0.1/api/rewrite",
      "",
  };
  auto http = transport();
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    auto recorder = std::make_shared<Recorder>();
    http->post(rewrite_request(url), recorder);
    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_TRUE(recorder->ending().starts_with("connect: ")) << recorder->ending();
    EXPECT_EQ(recorder->status(), -1);
  }
}

// The invite code may be any text (bytes from 0x80 up): the service compares bytes, so they
// must go out as the code's UTF-8, as the Linux build sends them.
TEST(WinHttpTransport, SendsAHangulHeaderValueAsItsUtf8BytesUnchanged) {
  auto recorder = std::make_shared<Recorder>();
  ReceivedRequest seen;
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest& request) {
    seen = request;
    connection.send("HTTP/1.1 204 No Content\r\n\r\n");
    return true;
  });
  HttpRequest request = rewrite_request(server.url("/api/rewrite"));
  const std::string code = "초대-코드-가나다-é";
  request.headers[0].second = "Bearer " + code;
  transport()->post(request, recorder);
  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_NE(seen.head.find("\r\nAuthorization: Bearer " + code + "\r\n"), std::string::npos)
      << seen.head;
}

// Each system's WinHTTP turns the units it is given into bytes its own way; the units chosen
// must come out as the same UTF-8 bytes on both.
TEST(WinHttpHeaders, TheUnitsGivenComeOutAsTheUtf8BytesOnEachKindOfWinHttp) {
  const std::string text = "Authorization: Bearer 가é\x7f";
  // What Windows writes: each unit's low byte.
  std::string narrowed;
  for (const wchar_t unit : win::header_units(text, win::HeaderWire::NarrowsEachUnit)) {
    EXPECT_LE(unit, 0xFF);
    narrowed.push_back(static_cast<char>(unit & 0xFF));
  }
  EXPECT_EQ(narrowed, text);
  // What Wine writes: the units' UTF-8.
  EXPECT_EQ(win::from_wide(win::header_units(text, win::HeaderWire::EncodesUtf8)), text);
  // Told apart by what only a Wine prefix holds, not by the detection's own test.
  HKEY key = nullptr;
  const bool wine_prefix =
      RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine", 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key != nullptr) RegCloseKey(key);
  EXPECT_EQ(win::running_under_wine(), wine_prefix);
  EXPECT_EQ(win::system_header_wire(),
            wine_prefix ? win::HeaderWire::EncodesUtf8 : win::HeaderWire::NarrowsEachUnit);
}

TEST(WinHttpTransport, RefusesAHeaderValueWithALineBreak) {
  auto recorder = std::make_shared<Recorder>();
  bool requested = false;
  LoopbackServer server([&](ServerConnection&, const ReceivedRequest&) {
    requested = true;
    return false;
  });
  HttpRequest request = rewrite_request(server.url("/api/rewrite"));
  request.headers[0].second = "Bearer code\nX-Injected: 1";
  transport()->post(request, recorder);
  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_TRUE(recorder->ending().starts_with("connect: ")) << recorder->ending();
  EXPECT_FALSE(requested);
}

TEST(WinHttpTransport, AbandonedCallGetsNothingMoreAndClosesTheConnection) {
  for (bool at_head : {true, false}) {
    SCOPED_TRACE(at_head ? "abandoned at the head" : "abandoned at the first piece");
    auto recorder = std::make_shared<Recorder>();
    recorder->abandon_on_head = at_head;
    recorder->abandon_after_pieces = 1;
    std::promise<bool> client_closed;
    LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
      connection.send(kChunkedHead);
      connection.send_chunk("버려질 ");
      connection.send_chunk("조각");
      // The rest of the body is never sent: only closing the connection ends this call.
      client_closed.set_value(connection.wait_for_client_close(kBound));
      return false;
    });
    transport()->post(rewrite_request(server.url("/api/rewrite")), recorder);

    EXPECT_TRUE(client_closed.get_future().get());
    std::this_thread::sleep_for(200ms);  // lets any stray report arrive before we look
    EXPECT_EQ(recorder->status(), 200);
    EXPECT_EQ(recorder->pieces().size(), at_head ? 0u : 1u);
    EXPECT_EQ(recorder->ending(), "");
  }
}

TEST(WinHttpTransport, ReusesOneConnectionAcrossCalls) {
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    return true;
  });
  auto http = transport();
  for (int call = 0; call < 3; ++call) {
    auto recorder = std::make_shared<Recorder>();
    http->post(rewrite_request(server.url("/api/rewrite")), recorder);
    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_EQ(recorder->body(), "ok");
  }
  EXPECT_EQ(server.connections_accepted(), 1);
}

// A redirect would carry the bearer and the user's text to wherever it points. None is
// followed: the 3xx is the answer, as the Linux transport reports it, and the place it names
// never hears from us.
TEST(WinHttpTransport, FollowsNoRedirect) {
  struct Case {
    const char* name;
    int status;
    const char* reason;
    const char* other_address;
  };
  const Case cases[] = {
      {"307 to another port", 307, "Temporary Redirect", "127.0.0.1"},
      {"302 to another host", 302, "Found", "127.0.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> other_heard{0};
    LoopbackServer other(
        [&](ServerConnection& connection, const ReceivedRequest&) {
          ++other_heard;
          connection.send("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nhijacked");
          return false;
        },
        c.other_address);
    const std::string moved = "<html>moved</html>";
    LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
      connection.send("HTTP/1.1 " + std::to_string(c.status) + " " + c.reason +
                      "\r\nLocation: " + other.url("/api/rewrite") +
                      "\r\nContent-Type: text/html\r\nContent-Length: " +
                      std::to_string(moved.size()) + "\r\n\r\n" + moved);
      return true;
    });
    auto recorder = std::make_shared<Recorder>();
    auto http = transport();
    http->post(rewrite_request(server.url("/api/rewrite")), recorder);

    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_EQ(recorder->status(), c.status);
    EXPECT_EQ(recorder->body(), moved);
    EXPECT_EQ(recorder->ending(), "end");
    EXPECT_EQ(other_heard.load(), 0);
    EXPECT_EQ(other.connections_accepted(), 0);
  }
}

struct WinHttpWorld {
  using Server = LoopbackServer;
  using Connection = ServerConnection;
  using Request = ReceivedRequest;
  // Wine's WinHTTP reads the next chunk's size line before it completes a read.
  static constexpr bool kHandsOverAChunkOnceTheNextBegins = true;

  static std::shared_ptr<HttpTransport> make_transport() { return transport(); }
  static HttpRequest request(const std::string& url) { return rewrite_request(url); }
  // Whether the service sees the client close a connection it was given up on: at once on
  // Windows, where closing a request handle cancels what WinHTTP has under way for it. Wine's
  // WinHTTP (8.0) cannot stop a receive already waiting in its worker thread; it closes the
  // connection only once that receive returns, so under Wine the service speaks once (`speak`)
  // and must then see the connection closed rather than read on or kept for the next call.
  static bool close_seen_by_service(ServerConnection& connection, std::string_view speak) {
    if (!testing::running_under_wine()) return connection.wait_for_client_close(kBound);
    if (connection.wait_for_client_close(300ms)) return true;
    connection.send(speak);
    return connection.wait_for_client_close(kBound);
  }
};

// The names of the DLLs a program file imports at load time, read from its import directory.
std::vector<std::string> imported_dlls(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto at = [&](std::size_t offset, std::size_t size) -> const char* {
    if (offset > bytes.size() || size > bytes.size() - offset) throw std::out_of_range("PE");
    return bytes.data() + offset;
  };
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, at(0, sizeof(dos)), sizeof(dos));
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, at(static_cast<std::size_t>(dos.e_lfanew), sizeof(nt)), sizeof(nt));
  const std::size_t sections_at = static_cast<std::size_t>(dos.e_lfanew) +
                                  offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                                  nt.FileHeader.SizeOfOptionalHeader;
  auto file_offset = [&](DWORD rva) -> std::size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      std::memcpy(&section, at(sections_at + i * sizeof(section), sizeof(section)),
                  sizeof(section));
      if (rva >= section.VirtualAddress &&
          rva < section.VirtualAddress + section.Misc.VirtualSize) {
        return rva - section.VirtualAddress + section.PointerToRawData;
      }
    }
    throw std::out_of_range("RVA");
  };
  std::vector<std::string> names;
  const DWORD imports =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  if (imports == 0) return names;
  for (std::size_t entry = file_offset(imports);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, at(entry, sizeof(descriptor)), sizeof(descriptor));
    if (descriptor.Name == 0) break;
    std::string name(at(file_offset(descriptor.Name), 1));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(name);
  }
  return names;
}

// WinHTTP imported at load time would be looked up in the program's own folder first. Neither
// program imports it; the transport loads the system's copy, and that is the one in use.
TEST(WinHttpLibrary, IsLoadedFromTheSystemFolderAndImportedByNoProgram) {
  wchar_t own[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
  const std::filesystem::path tests_folder = std::filesystem::path(own).parent_path();
  // tests/wine/ -> the programs in the same build tree.
  const std::filesystem::path programs[] = {
      own,
      tests_folder / L".." / L".." / L"src" / L"platform" / L"windows" / L"corvane.exe",
      tests_folder / L".." / L".." / L"src" / L"cli" / L"corvane-rewrite.exe",
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program.string());
    ASSERT_TRUE(std::filesystem::exists(program));
    const std::vector<std::string> names = imported_dlls(program);
    EXPECT_NE(std::find(names.begin(), names.end(), "kernel32.dll"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "winhttp.dll"), names.end());
  }

  ASSERT_TRUE(transport());
  const HMODULE loaded = GetModuleHandleW(L"winhttp.dll");
  ASSERT_NE(loaded, nullptr);
  wchar_t loaded_path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(loaded, loaded_path, MAX_PATH), 0u);
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_EQ(CompareStringOrdinal(std::filesystem::path(loaded_path).parent_path().c_str(), -1,
                                 system, -1, TRUE),
            CSTR_EQUAL)
      << win::from_wide(loaded_path);
}

}  // namespace
}  // namespace corvane::win

namespace corvane::testing {
INSTANTIATE_TYPED_TEST_SUITE_P(WinHttp, HttpTransportContract, win::WinHttpWorld);
}  // namespace corvane::testing
