#include "device/images/udif_image.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lzma.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "device/images/file_read.h"

namespace mendora {
namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::size_t kTrailerBytes = 512;
// What one image may ask of memory: its property list or resource fork read whole, one chunk
// decoded whole, and the decoded chunks kept for the next reads.
constexpr std::uint64_t kMaxTableBytes = 256u << 20;
constexpr std::uint64_t kMaxChunkBytes = 64u << 20;
constexpr std::size_t kCachedChunks = 8;
constexpr std::size_t kSpareBuffers = 4;
constexpr int kMaxXmlDepth = 64;
constexpr std::size_t kMaxXmlNodes = 1u << 22;

enum ChunkType : std::uint32_t {
  kZeroFill = 0x00000000,
  kRaw = 0x00000001,
  kIgnore = 0x00000002,
  kAdc = 0x80000004,
  kZlib = 0x80000005,
  kBzip2 = 0x80000006,
  kLzfse = 0x80000007,
  kLzma = 0x80000008,
  kComment = 0x7ffffffe,
  kTerminator = 0xffffffff,
};

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint64_t Be64(const std::uint8_t* p) { return std::uint64_t{Be32(p)} << 32 | Be32(p + 4); }
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

std::string Bytes(std::uint64_t n) {
  if (n >= (1u << 30)) return fmt::format("{:.1f} GiB", static_cast<double>(n) / (1u << 30));
  if (n >= (1u << 20)) return fmt::format("{:.1f} MiB", static_cast<double>(n) / (1u << 20));
  if (n >= 1024) return fmt::format("{:.1f} KiB", static_cast<double>(n) / 1024);
  return fmt::format("{} bytes", n);
}

// --- The property list: just enough XML for <plist>'s dictionaries, arrays and leaves ------

struct XmlNode {
  std::string_view name;
  std::string_view text;  // between the start and end tags, as written
  std::vector<XmlNode> children;
};

class XmlParser {
 public:
  explicit XmlParser(std::string_view text) : s_(text) {}

  bool Parse(XmlNode& root) {
    if (!SkipMisc()) return false;
    if (!Element(root, 0)) return false;
    if (!SkipMisc()) return false;
    if (p_ != s_.size()) return Fail("text after the document's end");
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  bool Fail(std::string_view why) {
    if (error_.empty()) error_ = fmt::format("{} at byte {}", why, p_);
    return false;
  }
  bool Starts(std::string_view what) const { return s_.substr(p_).starts_with(what); }
  void SkipSpace() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\r' || s_[p_] == '\n'))
      ++p_;
  }
  bool SkipPast(std::string_view end) {
    const std::size_t at = s_.find(end, p_);
    if (at == std::string_view::npos) return Fail("unterminated markup");
    p_ = at + end.size();
    return true;
  }
  // Whitespace, the XML declaration, processing instructions, comments and the doctype.
  bool SkipMisc() {
    for (;;) {
      SkipSpace();
      if (Starts("<?")) {
        if (!SkipPast("?>")) return false;
      } else if (Starts("<!--")) {
        if (!SkipPast("-->")) return false;
      } else if (Starts("<!DOCTYPE")) {
        const std::size_t end = s_.find('>', p_);
        if (end == std::string_view::npos) return Fail("unterminated doctype");
        if (s_.substr(p_, end - p_).find('[') != std::string_view::npos)
          return Fail("doctype with an internal subset");
        p_ = end + 1;
      } else {
        return true;
      }
    }
  }
  static bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':' || c == '.';
  }
  std::string_view Name() {
    const std::size_t start = p_;
    while (p_ < s_.size() && NameChar(s_[p_])) ++p_;
    return s_.substr(start, p_ - start);
  }
  bool Element(XmlNode& node, int depth) {
    if (depth > kMaxXmlDepth) return Fail("elements nested too deeply");
    if (++nodes_ > kMaxXmlNodes) return Fail("too many elements");
    if (p_ >= s_.size() || s_[p_] != '<') return Fail("an element expected");
    ++p_;
    node.name = Name();
    if (node.name.empty()) return Fail("an element without a name");
    // Attributes: name="value" or name='value'.
    for (;;) {
      SkipSpace();
      if (p_ >= s_.size()) return Fail("unterminated start tag");
      if (Starts("/>")) {
        p_ += 2;
        return true;
      }
      if (s_[p_] == '>') {
        ++p_;
        break;
      }
      if (Name().empty()) return Fail("a malformed attribute");
      SkipSpace();
      if (p_ >= s_.size() || s_[p_] != '=') return Fail("an attribute without a value");
      ++p_;
      SkipSpace();
      if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) return Fail("an unquoted value");
      const std::size_t end = s_.find(s_[p_], p_ + 1);
      if (end == std::string_view::npos) return Fail("an unterminated attribute value");
      p_ = end + 1;
    }
    const std::size_t contentStart = p_;
    for (;;) {
      const std::size_t lt = s_.find('<', p_);
      if (lt == std::string_view::npos) return Fail("an unterminated element");
      p_ = lt;
      if (Starts("</")) {
        node.text = s_.substr(contentStart, p_ - contentStart);
        p_ += 2;
        if (Name() != node.name) return Fail("an end tag that does not match its start tag");
        SkipSpace();
        if (p_ >= s_.size() || s_[p_] != '>') return Fail("an unterminated end tag");
        ++p_;
        return true;
      }
      if (Starts("<!--")) {
        if (!SkipPast("-->")) return false;
        continue;
      }
      if (Starts("<!") || Starts("<?")) return Fail("markup this reader does not take");
      node.children.emplace_back();
      if (!Element(node.children.back(), depth + 1)) return false;
    }
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::size_t nodes_ = 0;
  std::string error_;
};

// A leaf's text with the five predefined entities and character references replaced.
std::string DecodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t end = text.find(';', i);
    if (end == std::string_view::npos || end - i > 10) {
      out += text[i];
      continue;
    }
    const std::string_view entity = text.substr(i + 1, end - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [name, c] : kNamed)
      if (entity == name) {
        out += c;
        done = true;
      }
    if (!done && entity.size() > 1 && entity[0] == '#') {
      unsigned long code = 0;
      const bool hex = entity[1] == 'x';
      for (std::size_t k = hex ? 2 : 1; k < entity.size() && code < 0x110000; ++k) {
        const char c = entity[k];
        const int digit = c >= '0' && c <= '9'          ? c - '0'
                          : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                        : -1;
        if (digit < 0) {
          code = 0x110000;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
      }
      if (code > 0 && code < 0x80) {
        out += static_cast<char>(code);
        done = true;
      } else if (code >= 0x80 && code < 0x110000) {
        out += '?';  // names only ever serve messages
        done = true;
      }
    }
    if (!done) {
      out += text[i];
      continue;
    }
    i = end;
  }
  return out;
}

// The value after <key>name</key> in a <dict>, or null.
const XmlNode* DictValue(const XmlNode& dict, std::string_view key) {
  for (std::size_t i = 0; i + 1 < dict.children.size(); ++i)
    if (dict.children[i].name == "key" && DecodeText(dict.children[i].text) == key)
      return &dict.children[i + 1];
  return nullptr;
}

bool DecodeBase64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (const char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      padding = true;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      continue;
    } else {
      return false;
    }
    if (padding) return false;  // data after the padding
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return true;
}

// One "blkx" entry: its name (for messages) and its table's bytes.
struct BlockTable {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

bool TablesFromPlist(std::string_view xml, std::vector<BlockTable>& tables, std::string& error) {
  XmlNode root;
  XmlParser parser(xml);
  if (!parser.Parse(root)) {
    error = "its property list is not well-formed XML (" + parser.error() + ")";
    return false;
  }
  const XmlNode* dict = nullptr;
  if (root.name == "plist")
    for (const XmlNode& child : root.children)
      if (child.name == "dict") {
        dict = &child;
        break;
      }
  const XmlNode* fork = dict ? DictValue(*dict, "resource-fork") : nullptr;
  const XmlNode* blkx = fork && fork->name == "dict" ? DictValue(*fork, "blkx") : nullptr;
  if (!blkx || blkx->name != "array") {
    error = "its property list has no \"blkx\" array of chunk tables";
    return false;
  }
  for (const XmlNode& entry : blkx->children) {
    if (entry.name != "dict") continue;
    BlockTable table;
    const XmlNode* name = DictValue(entry, "Name");
    if (!name || name->name != "string") name = DictValue(entry, "CFName");
    table.name =
        name && name->name == "string" ? DecodeText(name->text) : fmt::format("#{}", tables.size());
    const XmlNode* data = DictValue(entry, "Data");
    if (!data || data->name != "data" || !DecodeBase64(data->text, table.bytes)) {
      error =
          fmt::format("the \"blkx\" entry '{}' of its property list has no valid Data", table.name);
      return false;
    }
    tables.push_back(std::move(table));
  }
  return true;
}

// The older layout: the tables are the 'blkx' resources of a resource fork.
bool TablesFromResourceFork(const std::vector<std::uint8_t>& fork, std::vector<BlockTable>& tables,
                            std::string& error) {
  const std::uint64_t size = fork.size();
  const auto fail = [&](std::string_view why) {
    error = fmt::format("its resource fork is damaged: {}", why);
    return false;
  };
  if (size < 16) return fail("shorter than its header");
  const std::uint64_t dataOffset = Be32(&fork[0]), mapOffset = Be32(&fork[4]);
  const std::uint64_t dataLength = Be32(&fork[8]), mapLength = Be32(&fork[12]);
  if (dataOffset + dataLength > size || mapOffset + mapLength > size || mapLength < 30)
    return fail("its data or map lies outside it");
  const std::uint8_t* map = &fork[mapOffset];
  const std::uint64_t typeList = Be16(map + 24), nameList = Be16(map + 26);
  if (typeList + 2 > mapLength) return fail("its type list lies outside its map");
  const std::uint32_t types = (Be16(map + typeList) + 1u) & 0xffffu;
  if (typeList + 2 + types * 8ull > mapLength) return fail("its type list runs past its map");
  for (std::uint32_t t = 0; t < types; ++t) {
    const std::uint8_t* type = map + typeList + 2 + t * 8;
    if (std::memcmp(type, "blkx", 4) != 0) continue;
    const std::uint32_t count = Be16(type + 4) + 1u;
    const std::uint64_t refs = typeList + Be16(type + 6);
    if (refs + count * 12ull > mapLength) return fail("its 'blkx' references run past its map");
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint8_t* ref = map + refs + r * 12;
      BlockTable table;
      const std::uint16_t nameOffset = Be16(ref + 2);
      const std::uint64_t name = nameList + nameOffset;
      if (nameOffset != 0xffff && name < mapLength && name + 1 + map[name] <= mapLength)
        table.name.assign(reinterpret_cast<const char*>(map + name + 1), map[name]);
      else
        table.name = fmt::format("#{}", static_cast<std::int16_t>(Be16(ref)));
      const std::uint64_t at = dataOffset + (Be32(ref + 4) & 0xffffffu);
      if (at + 4 > dataOffset + dataLength) return fail("a 'blkx' resource lies outside its data");
      const std::uint64_t length = Be32(&fork[at]);
      if (at + 4 + length > dataOffset + dataLength)
        return fail("a 'blkx' resource runs past its data");
      table.bytes.assign(fork.begin() + static_cast<std::ptrdiff_t>(at + 4),
                         fork.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
      tables.push_back(std::move(table));
    }
  }
  return true;
}

// --- Decoders ---------------------------------------------------------------------------------

// Each decoder fills out with up to outLength bytes and returns how many of them can be
// delivered: those it produced when the stream ends, or is cut short, without a fault; none
// when the stream proves damaged, since bytes before the point where a fault shows need not be
// right either. Past outLength a stream is followed into a scratch buffer a little further, so
// that its end and check are seen.
constexpr std::size_t kScratchRounds = 16;

std::size_t InflateZlib(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                        std::size_t outLength) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  std::uint8_t scratch[4096];
  z.next_in = const_cast<Bytef*>(in);
  z.avail_in = static_cast<uInt>(inLength);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(outLength);
  int status = Z_OK;
  for (std::size_t round = 0; status == Z_OK && round <= kScratchRounds;) {
    if (z.avail_out == 0) {
      z.next_out = scratch;
      z.avail_out = sizeof scratch;
      ++round;
    }
    status = inflate(&z, Z_NO_FLUSH);
  }
  const std::size_t produced = std::min<std::size_t>(z.total_out, outLength);
  inflateEnd(&z);
  return status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR ? produced : 0;
}

std::size_t InflateBzip2(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                         std::size_t outLength) {
  bz_stream b{};
  if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return 0;
  char scratch[4096];
  b.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
  b.avail_in = static_cast<unsigned>(inLength);
  b.next_out = reinterpret_cast<char*>(out);
  b.avail_out = static_cast<unsigned>(outLength);
  std::size_t produced = 0;
  int status = BZ_OK;
  for (std::size_t round = 0; status == BZ_OK && round <= kScratchRounds;) {
    if (b.avail_out == 0) {
      if (round == 0) produced = outLength;
      b.next_out = scratch;
      b.avail_out = sizeof scratch;
      ++round;
    }
    const unsigned inLeft = b.avail_in, outLeft = b.avail_out;
    status = BZ2_bzDecompress(&b);
    if (status == BZ_OK && b.avail_in == inLeft && b.avail_out == outLeft) break;  // cut short
  }
  if (produced == 0) produced = outLength - b.avail_out;
  BZ2_bzDecompressEnd(&b);
  return status == BZ_OK || status == BZ_STREAM_END ? produced : 0;
}

// LZMA chunks hold an .xz stream (or the older .lzma one); the decoder tells which.
std::size_t InflateLzma(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                        std::size_t outLength) {
  lzma_stream x = LZMA_STREAM_INIT;
  constexpr std::uint64_t kMemoryLimit = std::uint64_t{256} << 20;  // far above what a chunk needs
  if (lzma_auto_decoder(&x, kMemoryLimit, 0) != LZMA_OK) return 0;
  std::uint8_t scratch[4096];
  x.next_in = in;
  x.avail_in = inLength;
  x.next_out = out;
  x.avail_out = outLength;
  lzma_ret status = LZMA_OK;
  for (std::size_t round = 0; status == LZMA_OK && round <= kScratchRounds;) {
    if (x.avail_out == 0) {
      x.next_out = scratch;
      x.avail_out = sizeof scratch;
      ++round;
    }
    // The whole stream is in hand: finishing says so, and a stream cut short shows as such.
    status = lzma_code(&x, LZMA_FINISH);
  }
  const std::size_t produced = static_cast<std::size_t>(std::min<std::uint64_t>(x.total_out, outLength));
  lzma_end(&x);
  return status == LZMA_OK || status == LZMA_STREAM_END || status == LZMA_BUF_ERROR ? produced : 0;
}

// ADC: a byte with the top bit set starts a literal run of (low seven bits + 1) bytes; one with
// 01 in the top bits copies (low six bits + 4) bytes from a 16-bit distance (+1) in the next two
// bytes; one with 00 copies (bits 2-5 + 3) bytes from a 10-bit distance (+1) formed by its low
// two bits and the next byte. It has no check: a code cut short or reaching before the start
// is the fault it can show.
std::size_t InflateAdc(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                       std::size_t outLength) {
  std::size_t i = 0, o = 0;
  while (i < inLength && o < outLength) {
    const std::uint8_t b = in[i];
    if (b & 0x80) {
      const std::size_t n = (b & 0x7fu) + 1;
      if (i + 1 + n > inLength) return 0;
      const std::size_t take = std::min(n, outLength - o);
      std::memcpy(out + o, in + i + 1, take);
      i += 1 + n;
      o += take;
      continue;
    }
    std::size_t n, distance;
    if (b & 0x40) {
      if (i + 3 > inLength) return 0;
      n = (b & 0x3fu) + 4;
      distance = (std::size_t{in[i + 1]} << 8 | in[i + 2]) + 1;
      i += 3;
    } else {
      if (i + 2 > inLength) return 0;
      n = ((b >> 2) & 0x0fu) + 3;
      distance = (std::size_t{b & 3u} << 8 | in[i + 1]) + 1;
      i += 2;
    }
    if (distance > o) return 0;
    n = std::min(n, outLength - o);
    for (std::size_t k = 0; k < n; ++k, ++o) out[o] = out[o - distance];
  }
  return o;
}

std::string_view TypeName(std::uint32_t type) {
  switch (type) {
    case kAdc:
      return "ADC";
    case kZlib:
      return "zlib";
    case kBzip2:
      return "bzip2";
    case kLzfse:
      return "LZFSE";
    case kLzma:
      return "LZMA";
    default:
      return {};
  }
}

// A compressed chunk this program decodes.
bool Decompressible(std::uint32_t type) {
  return type == kAdc || type == kZlib || type == kBzip2 || type == kLzma;
}

bool Decodable(std::uint32_t type) {
  return type == kZeroFill || type == kIgnore || type == kRaw || Decompressible(type);
}

// --- The image ------------------------------------------------------------------------------

// One run of the disk's sectors and where its bytes are.
struct Run {
  std::uint64_t start = 0;  // byte offset on the disk
  std::uint64_t length = 0;
  std::uint32_t type = 0;
  std::uint64_t fileOffset = 0;
  std::uint64_t fileLength = 0;
  std::uint32_t table = 0;  // which blkx table, for messages
  std::uint32_t index = 0;  // which chunk of it
};

// Memory for a chunk's stored or decoded bytes, handed on from chunk to chunk.
struct Buffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
};

struct Decoded {
  Buffer buffer;
  std::size_t valid = 0;  // the bytes before the first that could not be decoded
};

// A read that meets the compressed chunks in order has the next ones decoded ahead by helper
// threads, so that decoding keeps pace with the disk: at most kAheadPerHelper chunks per helper,
// and never more than the cache keeps beside the chunk being read.
constexpr std::size_t kMostHelpers = 4;

// The processors this process may run on, which may be fewer than the machine has.
std::size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}
constexpr std::size_t kAheadPerHelper = 2;
static_assert(kMostHelpers * kAheadPerHelper <= kCachedChunks);

class UdifImage final : public ImageSource {
 public:
  UdifImage(int fd, std::uint64_t size, std::vector<Run> runs)
      : fd_(fd), size_(size), runs_(std::move(runs)) {}
  ~UdifImage() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wanted_.notify_all();
    for (std::thread& t : helpers_) t.join();
    ::close(fd_);
  }
  UdifImage(const UdifImage&) = delete;
  UdifImage& operator=(const UdifImage&) = delete;

  ImageFormat Format() const override { return ImageFormat::Udif; }
  std::uint64_t Size() const override { return size_; }

  std::int64_t ReadAt(void* buffer, std::size_t length, std::uint64_t offset, int* error) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (offset >= size_ || length == 0) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    std::size_t done = 0;
    int fault = 0;
    // The first run that ends after offset.
    auto it =
        std::upper_bound(runs_.begin(), runs_.end(), offset,
                         [](std::uint64_t at, const Run& r) { return at < r.start + r.length; });
    while (done < length) {
      const std::uint64_t at = offset + done;
      if (it == runs_.end() || it->start > at) {
        fault = EIO;  // sectors no chunk table describes
        break;
      }
      const std::uint64_t within = at - it->start;
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(length - done, it->length - within));
      if (it->type == kZeroFill || it->type == kIgnore) {
        std::memset(out + done, 0, n);
      } else if (it->type == kRaw) {
        if (!ReadExact(fd_, out + done, n, it->fileOffset + within, &fault)) break;
      } else if (!Decodable(it->type)) {
        fault = ENOTSUP;
        break;
      } else {
        const auto key = static_cast<std::size_t>(it - runs_.begin());
        const std::shared_ptr<const Decoded> chunk = Chunk(*it, key, &fault);
        if (!chunk) break;
        DecodeAhead(key);
        const std::size_t available =
            within < chunk->valid ? std::min<std::size_t>(n, chunk->valid - within) : 0;
        std::memcpy(out + done, chunk->buffer.bytes.get() + within, available);
        done += available;
        if (available < n) {
          fault = EIO;
          break;
        }
        ++it;
        continue;
      }
      done += n;
      ++it;
    }
    if (fault != 0 && error) *error = fault;
    if (fault != 0 && done == 0) return -1;
    return static_cast<std::int64_t>(done);
  }

 private:
  // The run's decoded bytes, from the cache or decoded now; null, with *fault, when its stored
  // bytes cannot be read.
  std::shared_ptr<const Decoded> Chunk(const Run& run, std::size_t key, int* fault) {
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        for (auto it = cache_.begin(); it != cache_.end(); ++it)
          if (it->first == key) {
            cache_.splice(cache_.begin(), cache_, it);
            return it->second;
          }
        // Being decoded by another thread: its result is waited for, not decoded twice.
        if (decoding_.count(key) == 0) break;
        decoded_.wait(lock);
      }
      decoding_.insert(key);
    }
    // Decoded outside the lock, so that reads of other chunks go on meanwhile.
    Buffer stored = Take(static_cast<std::size_t>(run.fileLength));
    if (!ReadExact(fd_, stored.bytes.get(), static_cast<std::size_t>(run.fileLength),
                   run.fileOffset, fault)) {
      Give(std::move(stored));
      {
        std::lock_guard lock(mutex_);
        decoding_.erase(key);
      }
      decoded_.notify_all();
      return nullptr;
    }
    auto chunk = std::make_shared<Decoded>();
    const std::size_t length = static_cast<std::size_t>(run.length);
    chunk->buffer = Take(length);
    std::size_t (*const decode)(const std::uint8_t*, std::size_t, std::uint8_t*, std::size_t) =
        run.type == kZlib    ? InflateZlib
        : run.type == kBzip2 ? InflateBzip2
        : run.type == kLzma  ? InflateLzma
                             : InflateAdc;
    chunk->valid = decode(stored.bytes.get(), static_cast<std::size_t>(run.fileLength),
                          chunk->buffer.bytes.get(), length);
    Give(std::move(stored));
    std::shared_ptr<const Decoded> evicted;  // let go of outside the lock
    {
      std::lock_guard lock(mutex_);
      decoding_.erase(key);
      cache_.emplace_front(key, chunk);
      // The oldest chunk goes; a read still copying from it keeps its bytes until it is done.
      if (cache_.size() > kCachedChunks) {
        evicted = std::move(cache_.back().second);
        cache_.pop_back();
      }
    }
    decoded_.notify_all();
    return chunk;
  }

  // After chunk `key` was read: when it follows the chunk read before it, the compressed chunks
  // after it are handed to the helpers (started at the first such read).
  void DecodeAhead(std::size_t key) {
    std::lock_guard lock(mutex_);
    // Forward by a few runs: zero-filled or stored runs between chunks do not count.
    const bool inOrder = lastRead_ != kNone && key > lastRead_ && key - lastRead_ <= 8;
    lastRead_ = key;
    if (!inOrder) return;
    if (!helpersStarted_) {
      helpersStarted_ = true;
      const std::size_t cores = UsableCores();
      // A read waits for the chunk a helper is decoding rather than decoding it too, so the
      // helpers alone decode ahead: one per processor.
      // On a single processor there is nothing to gain.
      const std::size_t count = cores > 1 ? std::min(kMostHelpers, cores) : 0;
      try {
        for (std::size_t i = 0; i < count; ++i) helpers_.emplace_back([this] { Help(); });
      } catch (const std::system_error&) {
        // No more threads to be had: the reads decode what the helpers started cannot.
      }
    }
    if (helpers_.empty()) return;
    const std::size_t ahead = helpers_.size() * kAheadPerHelper;
    queue_.clear();  // what an earlier read asked for and no helper took is behind this read
    for (std::size_t k = key + 1; k < runs_.size() && queue_.size() < ahead; ++k) {
      const std::uint32_t type = runs_[k].type;
      if (!Decompressible(type)) continue;
      if (decoding_.count(k) != 0 ||
          std::any_of(cache_.begin(), cache_.end(), [k](const auto& c) { return c.first == k; }))
        continue;
      queue_.push_back(k);
    }
    wanted_.notify_all();
  }

  void Help() {
    for (;;) {
      std::size_t key;
      {
        std::unique_lock lock(mutex_);
        wanted_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        key = queue_.front();
        queue_.pop_front();
      }
      int fault = 0;  // a chunk that cannot be read is read again, and reported, by the read
      Chunk(runs_[key], key, &fault);
    }
  }

  // A buffer of at least n bytes, a spare one where one is large enough.
  Buffer Take(std::size_t n) {
    {
      std::lock_guard lock(mutex_);
      for (auto it = spare_.begin(); it != spare_.end(); ++it)
        if (it->capacity >= n) {
          Buffer b = std::move(*it);
          spare_.erase(it);
          return b;
        }
    }
    return Buffer{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(n, 1)]),
                  n};
  }
  void Give(Buffer b) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(b));
    if (spare_.size() > kSpareBuffers) spare_.erase(spare_.begin());
  }

  const int fd_;
  const std::uint64_t size_;
  const std::vector<Run> runs_;  // in disk order, none overlapping
  std::mutex mutex_;
  std::list<std::pair<std::size_t, std::shared_ptr<Decoded>>> cache_;  // newest first
  std::vector<Buffer> spare_;
  std::unordered_set<std::size_t> decoding_;  // chunks a thread is decoding now
  std::condition_variable decoded_;           // one of them was put in the cache or given up
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t lastRead_ = kNone;
  bool helpersStarted_ = false;
  std::deque<std::size_t> queue_;  // chunks for the helpers to decode
  std::condition_variable wanted_;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

// The runs of one "mish" table, appended to runs; false with the reason when the table does
// not fit its bytes, the disk or the file.
bool ParseTable(const BlockTable& table, std::uint32_t tableIndex, std::uint64_t dataFork,
                std::uint64_t fileSize, std::vector<Run>& runs, std::string& error) {
  const std::vector<std::uint8_t>& b = table.bytes;
  const auto fail = [&](const std::string& why) {
    error = fmt::format("the chunk table '{}' {}", table.name, why);
    return false;
  };
  if (b.size() < 0xcc || Be32(&b[0]) != 0x6d697368)  // "mish"
    return fail("is not a chunk table (no \"mish\" header)");
  const std::uint64_t firstSector = Be64(&b[0x08]), sectorCount = Be64(&b[0x10]);
  const std::uint64_t dataOffset = Be64(&b[0x18]);
  const std::uint64_t count = Be32(&b[0xc8]);
  constexpr std::uint64_t kMaxSectors = ~std::uint64_t{0} / kSector;
  if (sectorCount > kMaxSectors || firstSector > kMaxSectors - sectorCount)
    return fail(fmt::format("claims sectors beyond any disk ({} + {})", firstSector, sectorCount));
  if (count > (b.size() - 0xcc) / 40)
    return fail(fmt::format("claims {} chunks, its {} bytes hold {}", count, b.size(),
                            (b.size() - 0xcc) / 40));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* c = &b[0xcc + std::size_t{i} * 40];
    const std::uint32_t type = Be32(c);
    if (type == kTerminator) break;
    if (type == kComment) continue;
    const std::uint64_t sector = Be64(c + 8), sectors = Be64(c + 16);
    const std::uint64_t offset = Be64(c + 24), length = Be64(c + 32);
    if (sectors == 0) continue;
    if (sector > sectorCount || sectors > sectorCount - sector)
      return fail(fmt::format("has chunk {} at sectors {} to {}, outside its {} sectors", i, sector,
                              sector + sectors - 1, sectorCount));
    Run run{(firstSector + sector) * kSector, sectors * kSector, type, 0, length, tableIndex, i};
    const bool stored = type != kZeroFill && type != kIgnore;
    if (stored) {
      const std::uint64_t base = dataFork + dataOffset;
      if (base < dataFork || base > fileSize || offset > fileSize - base ||
          length > fileSize - base - offset)
        return fail(fmt::format(
            "points past the file's end: chunk {} takes bytes {} to {}, the file has {}", i,
            base + offset, base + offset + length, fileSize));
      run.fileOffset = base + offset;
    }
    if (type == kRaw && length < run.length)
      return fail(fmt::format("has raw chunk {} of {} bytes for {} sectors", i, length, sectors));
    if (Decompressible(type)) {
      if (run.length > kMaxChunkBytes)
        return fail(
            fmt::format("has chunk {} of {} when decoded, more than the {} one chunk may hold", i,
                        Bytes(run.length), Bytes(kMaxChunkBytes)));
      if (length > 2 * run.length + 65536)
        return fail(fmt::format("has chunk {} of {} stored for {} decoded", i, Bytes(length),
                                Bytes(run.length)));
    }
    runs.push_back(run);
  }
  return true;
}

}  // namespace

bool LooksLikeUdif(int fd, std::uint64_t fileSize) {
  std::uint8_t head[8];
  int error = 0;
  if (fileSize >= 8 && ReadExact(fd, head, 8, 0, &error) && std::memcmp(head, "encrcdsa", 8) == 0)
    return true;
  if (fileSize < kTrailerBytes) return false;
  std::uint8_t tail[kTrailerBytes];
  if (!ReadExact(fd, tail, kTrailerBytes, fileSize - kTrailerBytes, &error)) return false;
  if (std::memcmp(tail + kTrailerBytes - 8, "cdsaencr", 8) == 0) return true;
  return std::memcmp(tail, "koly", 4) == 0 && Be32(tail + 8) == kTrailerBytes;
}

ImageOpenResult OpenUdifImage(const std::string& path) {
  ImageOpenResult result;
  const auto fail = [&](const std::string& why) {
    result.error = "damaged or unsupported disk image (UDIF): " + why;
    return std::move(result);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  struct Closer {
    int fd;
    bool keep = false;
    ~Closer() {
      if (!keep) ::close(fd);
    }
  } closer{fd};
  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  const std::uint64_t fileSize = static_cast<std::uint64_t>(end);
  std::uint8_t head[8] = {};
  std::uint8_t koly[kTrailerBytes] = {};
  int readError = 0;
  if (fileSize >= 8 && !ReadExact(fd, head, 8, 0, &readError))
    return fail(std::string("its first bytes cannot be read: ") + std::strerror(readError));
  if (fileSize >= kTrailerBytes &&
      !ReadExact(fd, koly, kTrailerBytes, fileSize - kTrailerBytes, &readError))
    return fail(std::string("its trailer cannot be read: ") + std::strerror(readError));
  if (std::memcmp(head, "encrcdsa", 8) == 0 ||
      std::memcmp(koly + kTrailerBytes - 8, "cdsaencr", 8) == 0)
    return fail("the image is encrypted, and this program does not decrypt disk images");
  if (fileSize < kTrailerBytes || std::memcmp(koly, "koly", 4) != 0)
    return fail(
        fmt::format("no \"koly\" trailer in its last 512 bytes (the file has {} bytes; "
                    "a truncated image loses its trailer)",
                    fileSize));
  const std::uint32_t version = Be32(koly + 4), headerSize = Be32(koly + 8);
  if (headerSize != kTrailerBytes)
    return fail(fmt::format("its trailer gives a size of {} bytes, not 512", headerSize));
  if (version != 4) return fail(fmt::format("its trailer is of version {}, not 4", version));
  const std::uint32_t segment = Be32(koly + 0x38), segments = Be32(koly + 0x3c);
  if (segments > 1)
    return fail(
        fmt::format("it is segment {} of a segmented image of {}, which this program "
                    "does not put together",
                    segment, segments));
  const std::uint64_t dataFork = Be64(koly + 0x18), dataForkLength = Be64(koly + 0x20);
  const std::uint64_t rsrcOffset = Be64(koly + 0x28), rsrcLength = Be64(koly + 0x30);
  const std::uint64_t xmlOffset = Be64(koly + 0xd8), xmlLength = Be64(koly + 0xe0);
  const std::uint64_t sectorCount = Be64(koly + 0x1ec);
  const std::uint64_t body = fileSize - kTrailerBytes;
  if (dataFork > body || dataForkLength > body - dataFork)
    return fail(fmt::format("its data fork (bytes {} to {}) runs past the file's {} bytes",
                            dataFork, dataFork + dataForkLength, fileSize));

  // The chunk tables, from the property list or else from the resource fork.
  const bool xml = xmlLength != 0;
  const std::uint64_t tableOffset = xml ? xmlOffset : rsrcOffset;
  const std::uint64_t tableLength = xml ? xmlLength : rsrcLength;
  const std::string_view what = xml ? "property list" : "resource fork";
  if (tableLength == 0) return fail("its trailer points to no property list or resource fork");
  if (tableOffset > body || tableLength > body - tableOffset)
    return fail(fmt::format("its {} (bytes {} to {}) runs past the file's {} bytes", what,
                            tableOffset, tableOffset + tableLength, fileSize));
  if (tableLength > kMaxTableBytes)
    return fail(fmt::format("its {} is {}, more than the {} this program reads", what,
                            Bytes(tableLength), Bytes(kMaxTableBytes)));
  std::vector<std::uint8_t> tableBytes(static_cast<std::size_t>(tableLength));
  if (!ReadExact(fd, tableBytes.data(), tableBytes.size(), tableOffset, &readError))
    return fail(fmt::format("its {} cannot be read: {}", what, std::strerror(readError)));
  std::vector<BlockTable> tables;
  std::string why;
  const bool parsed =
      xml ? TablesFromPlist(std::string_view(reinterpret_cast<const char*>(tableBytes.data()),
                                             tableBytes.size()),
                            tables, why)
          : TablesFromResourceFork(tableBytes, tables, why);
  if (!parsed) return fail(why);
  tableBytes = {};

  std::vector<Run> runs;
  for (std::size_t t = 0; t < tables.size(); ++t)
    if (!ParseTable(tables[t], static_cast<std::uint32_t>(t), dataFork, fileSize, runs, why))
      return fail(why);
  if (runs.empty()) return fail("its chunk tables describe no sectors");
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run& a, const Run& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < runs.size(); ++i)
    if (runs[i].start < runs[i - 1].start + runs[i - 1].length)
      return fail(fmt::format("chunk {} of '{}' and chunk {} of '{}' both claim sector {}",
                              runs[i - 1].index, tables[runs[i - 1].table].name, runs[i].index,
                              tables[runs[i].table].name, runs[i].start / kSector));
  // Past its chunk tables an image holds nothing: a trailer's larger count (a damaged one)
  // would make a disk of reads that fail, which no scan gets through.
  const std::uint64_t size = runs.back().start + runs.back().length;
  if (sectorCount > size / kSector)
    result.warnings.push_back(fmt::format(
        "its trailer gives the disk {} sectors, but its chunk tables describe {}: the disk is read as those",
        sectorCount, size / kSector));

  // What opens but cannot be decoded, one warning for each kind of chunk.
  std::vector<std::pair<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>>> undecodable;
  for (const Run& run : runs) {
    if (Decodable(run.type)) continue;
    auto it = std::find_if(undecodable.begin(), undecodable.end(),
                           [&](const auto& u) { return u.first == run.type; });
    if (it == undecodable.end()) it = undecodable.insert(undecodable.end(), {run.type, {0, 0}});
    it->second.first += 1;
    it->second.second += run.length;
  }
  for (const auto& [type, tally] : undecodable) {
    const std::string_view name = TypeName(type);
    const std::string kind = name.empty() ? fmt::format("of unknown type 0x{:08x}", type)
                                          : fmt::format("compressed with {}", name);
    result.warnings.push_back(fmt::format(
        "{} chunk{} ({} bytes of the disk) {} {}, which this program cannot decode: those bytes "
        "read as not readable",
        tally.first, tally.first == 1 ? "" : "s", tally.second, tally.first == 1 ? "is" : "are",
        kind));
  }
  closer.keep = true;
  result.source = std::make_unique<UdifImage>(fd, size, std::move(runs));
  return result;
}

}  // namespace mendora
