/*
 * Turns casual Korean into polite Korean from fixed tables, so the same arguments give the same
 * result. Text is cut into lines and lines into sentences at their closing marks. In each sentence
 * the first matching rule swaps the ending, or a copula may be added when none matches, and only
 * then are casual words inside it replaced. The register picks the table of endings and switches
 * some word rules off. Newlines and the spaces between sentences are carried over, and the
 * constant tables are the only shared data.
 */
#include "polite_rules.hpp"

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace corvane::stub {
namespace {

enum class Register { Formal, Peer };

// The matched tail is cut off and the chosen wording put in its place, so a polite form may need
// its own leading space: 보내줘 loses 줘, gains " 주시겠어요" and reads 보내 주시겠어요.
struct EndingRule {
  std::string_view casual;  // the sentence's last words
  std::string_view polite;
  std::string_view alternative;  // used on regenerate; empty = same as polite
  bool question = false;         // the polite form asks
  // Counts only when the alternative wording is used; with an empty alternative, question decides
  // even on regenerate.
  bool alternative_question = false;
};

// Longest endings first: the first rule whose casual form ends the sentence wins.
constexpr std::array kFormalEndings{
    EndingRule{"어떻게 됐어", "어떻게 진행되었는지 궁금합니다", "어떻게 되었는지 여쭤봐도 될까요",
               false, true},
    EndingRule{"미팅 ㄱㄱ", "미팅을 진행합니다", "미팅이 있습니다", false, false},
    EndingRule{"것 같아", "것 같습니다", "", false, false},
    EndingRule{"다 했어", "모두 마쳤습니다", "모두 끝냈습니다", false, false},
    EndingRule{"부탁해", "부탁드립니다", "부탁드려도 될까요", false, true},
    EndingRule{"보낼게", "보내 드리겠습니다", "보내 드릴 예정입니다", false, false},
    EndingRule{"먹을래", "드시겠어요", "드시고 싶으세요", true, true},
    EndingRule{"안 됨", "사용이 어렵습니다", "이용하실 수 없습니다", false, false},
    EndingRule{"을 듯", "을 것 같습니다", "을 것으로 보입니다", false, false},
    EndingRule{"가능", "가능하실까요", "가능할지 여쭙습니다", true, false},
    EndingRule{"바뀜", "바뀌었습니다", "변경되었습니다", false, false},
    EndingRule{"있음", "있습니다", "", false, false},
    EndingRule{"미안", "죄송합니다", "양해 부탁드립니다", false, false},
    EndingRule{"부탁", "부탁드립니다", "", false, false},
    EndingRule{"바람", "부탁드립니다", "바랍니다", false, false},
    EndingRule{"할게", "하겠습니다", "", false, false},
    EndingRule{"했어", "했습니다", "", false, false},
    EndingRule{"됐어", "되었습니다", "", false, false},
    EndingRule{"해줘", "해 주시겠어요", "해 주실 수 있을까요", true, true},
    EndingRule{"줘", " 주시겠어요", " 주실 수 있을까요", true, true},
    EndingRule{"됨", "되었습니다", "", false, false},
    EndingRule{"함", "합니다", "했습니다", false, false},
};

// The order matters here as well: 해줘 must stay ahead of 줘, and 안 됨 ahead of 됨. 다 했어 has no entry
// of its own: 했어 makes it 다 했어요, then the word rule for 다 gives 모두 했어요.
constexpr std::array kPeerEndings{
    EndingRule{"어떻게 됐어", "어떻게 됐어요", "어떻게 됐는지 궁금해요", true, false},
    EndingRule{"미팅 ㄱㄱ", "미팅해요", "", false, false},
    EndingRule{"것 같아", "것 같아요", "", false, false},
    EndingRule{"부탁해", "부탁해요", "", false, false},
    EndingRule{"보낼게", "보낼게요", "", false, false},
    EndingRule{"먹을래", "드실래요", "드시고 싶은 거 있어요", true, true},
    EndingRule{"안 됨", "안 돼요", "", false, false},
    EndingRule{"을 듯", "을 것 같아요", "", false, false},
    EndingRule{"가능", "가능할까요", "", true, true},
    EndingRule{"바뀜", "바뀌었어요", "", false, false},
    EndingRule{"있음", "있어요", "", false, false},
    EndingRule{"미안", "미안해요", "", false, false},
    EndingRule{"부탁", "부탁해요", "", false, false},
    EndingRule{"바람", "부탁해요", "", false, false},
    EndingRule{"할게", "할게요", "", false, false},
    EndingRule{"했어", "했어요", "", false, false},
    EndingRule{"됐어", "됐어요", "", false, false},
    EndingRule{"해줘", "해 주세요", "해 줄 수 있어요", false, true},
    EndingRule{"줘", " 주세요", "", false, false},
    EndingRule{"됨", "됐어요", "", false, false},
    EndingRule{"함", "해요", "", false, false},
};

// A space that ends the casual form is part of the match, so the polite form has to bring it back
// or two words would run together.
struct WordRule {
  std::string_view casual;
  std::string_view polite;
  bool formal_only;
  bool word_start = true;  // false: also inside a word (a particle such as 으론)
};

// Whole words inside a sentence, each followed by a space in the casual text.
constexpr std::array kWordRules{
    WordRule{"이거 ", "이 자료를 ", false},
    WordRule{"좀 ", "조금 ", false},
    WordRule{"다 ", "모두 ", false},
    WordRule{"빨리 ", "가능한 한 빨리 ", true},
    WordRule{"때문에 ", "관계로 ", true},
    WordRule{"으론 ", "으로는 ", false, false},
    WordRule{"건 어떻게", "건은 어떻게", false},
    WordRule{"수정할 거 ", "수정할 부분이 ", false},
};

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The last character when it is a Hangul syllable, decoded from its three UTF-8 bytes.
std::optional<char32_t> last_hangul_syllable(std::string_view text) {
  if (text.size() < 3) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data() + text.size() - 3);
  // Requires the bit pattern of a three-byte sequence: one lead byte, two continuation bytes. The
  // tail of a four-byte emoji fails because it starts with a continuation byte.
  if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return std::nullopt;
  const char32_t c = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  // Precomposed syllables only; a lone letter such as ㅋ (U+314B) is rejected, so "ㅋㅋ" gets no
  // copula.
  if (c < 0xAC00 || c > 0xD7A3) return std::nullopt;
  return c;
}

std::string apply_word_rules(std::string sentence, Register reg) {
  for (const WordRule& rule : kWordRules) {
    if (rule.formal_only && reg != Register::Formal) continue;
    std::size_t at = 0;
    while ((at = sentence.find(rule.casual, at)) != std::string::npos) {
      // Only at the start of a word.
      if (rule.word_start && at != 0 && sentence[at - 1] != ' ') {
        // One byte may land inside a character, which is harmless: the casual forms start with a
        // lead byte and cannot match there.
        at += 1;
        continue;
      }
      sentence.replace(at, rule.casual.size(), rule.polite);
      // Skips the inserted text. The polite form of "빨리 " contains "빨리 " again, so searching from
      // the same place would never end.
      at += rule.polite.size();
    }
  }
  return sentence;
}

// One sentence without its closing punctuation; punctuation is what the user wrote (0 = none).
std::string polite_sentence(std::string_view sentence, char punctuation, Register reg,
                            bool regenerate) {
  std::size_t end = sentence.size();
  while (end > 0 && sentence[end - 1] == ' ') --end;
  // Set aside so that endings match the last word; they go back after the closing mark.
  const std::string_view trailing_spaces = sentence.substr(end);
  std::string body(sentence.substr(0, end));
  if (body.empty()) return std::string(sentence) + (punctuation ? std::string(1, punctuation) : "");

  // The two tables differ in length and so in type; a span gives them a common one.
  const std::span<const EndingRule> rules = reg == Register::Formal
                                                ? std::span<const EndingRule>(kFormalEndings)
                                                : std::span<const EndingRule>(kPeerEndings);
  bool question = punctuation == '?';
  bool changed = false;
  for (const EndingRule& rule : rules) {
    if (!ends_with(body, rule.casual)) continue;
    const std::string_view polite =
        regenerate && !rule.alternative.empty() ? rule.alternative : rule.polite;
    body.replace(body.size() - rule.casual.size(), rule.casual.size(), polite);
    // The rule's flag replaces the mark the user typed: formal "어떻게 됐어?" becomes "어떻게 진행되었는지
    // 궁금합니다."
    question = regenerate && !rule.alternative.empty() ? rule.alternative_question : rule.question;
    changed = true;
    break;
  }
  if (!changed) {
    // A sentence that stops on a noun ("장소는 2층 회의실") gets a copula.
    if (const auto last = last_hangul_syllable(body); last && punctuation != '?') {
      // Syllables come in runs of 28 that share their first consonant and vowel, and the first of
      // each run has no final consonant. For 실, 0xC2E4 - 0xAC00 = 5860 and 5860 % 28 = 8, so 회의실
      // takes 이에요.
      const bool has_final_consonant = (*last - 0xAC00) % 28 != 0;
      if (reg == Register::Formal) {
        body += "입니다";
      } else {
        body += has_final_consonant ? "이에요" : "예요";
      }
      changed = true;
    }
  }
  // Must follow the endings, whose casual forms hold words these rules replace: formal 다 했어 would
  // turn into 모두 했어 first and miss its own rule, 모두 마쳤습니다.
  body = apply_word_rules(std::move(body), reg);
  if (punctuation != 0 && !changed) return body + punctuation + std::string(trailing_spaces);
  if (!changed) return body + std::string(trailing_spaces);
  // A question wins over the user's "!", which otherwise survives; a changed sentence with no mark
  // gains a period.
  return body + (question ? '?' : (punctuation == '!' ? '!' : '.')) + std::string(trailing_spaces);
}

// A mark followed by anything but a space or the line's end does not close, so "3.5" stays whole
// and "..." closes only at its last dot.
bool closes_sentence(std::string_view line, std::size_t at) {
  const char c = line[at];
  if (c != '.' && c != '?' && c != '!') return false;
  return at + 1 == line.size() || line[at + 1] == ' ';
}

std::string polite_line(std::string_view line, Register reg, bool regenerate) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (!closes_sentence(line, at)) continue;
    out += polite_sentence(line.substr(start, at - start), line[at], reg, regenerate);
    start = at + 1;
  }
  // Text after the last mark, if only spaces, comes back unchanged.
  if (start < line.size()) out += polite_sentence(line.substr(start), 0, reg, regenerate);
  return out;
}

}  // namespace

std::string make_polite(std::string_view text, std::string_view preset, bool regenerate) {
  const Register reg = preset == "peer" ? Register::Peer : Register::Formal;
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t newline = text.find('\n', start);
    const std::string_view line = text.substr(
        start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
    out += polite_line(line, reg, regenerate);
    // Leaving before the newline is added keeps their number equal to the input's; a trailing
    // newline just yields one last empty line.
    if (newline == std::string_view::npos) break;
    out += '\n';
    start = newline + 1;
  }
  return out;
}

}  // namespace corvane::stub
