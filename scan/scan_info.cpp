#include "scan/scan_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string_view>
#include <vector>

#include "device/operation/operation.h"
#include "device/text_codec.h"
#include "scan/signatures.h"
#include "device/write_all.h"
#include "hfsplus/output_target.h"

namespace mendora {

namespace {

constexpr std::string_view kErrorKind = "error";

// ---- writing ----

// Code units that stand for characters of a text field which the file's syntax reserves: a
// ';' (the end of a field) anywhere, and the 'D' of a field that begins "DNE" (which, where an
// entry could begin, ends the section). They are lone low surrogates, 0xDC00 plus the
// character: the UTF-16 form of text never holds one, so nothing that any version wrote reads
// as one, and files written before the escapes existed read as they always did.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kEscapedSemicolon = kEscapeBase + u';';
constexpr char16_t kEscapedD = kEscapeBase + u'D';

// The UTF-16 form of UTF-8 text; invalid UTF-8 becomes U+FFFD.
std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  const std::string clean = SanitizeUtf8(utf8);
  const auto* s = reinterpret_cast<const unsigned char*>(clean.data());
  const std::size_t n = clean.size();
  for (std::size_t i = 0; i < n;) {
    char32_t cp = s[i];
    std::size_t len = 1;
    if (cp >= 0xF0) {
      len = 4;
      cp &= 0x07;
    } else if (cp >= 0xE0) {
      len = 3;
      cp &= 0x0F;
    } else if (cp >= 0xC0) {
      len = 2;
      cp &= 0x1F;
    }
    for (std::size_t k = 1; k < len && i + k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Appends the UTF-16LE bytes of units, each byte XORed with key.
void AppendUnits(std::vector<std::uint8_t>& out, std::u16string_view units, std::uint8_t key) {
  for (const char16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF) ^ key);
    out.push_back(static_cast<std::uint8_t>(u >> 8) ^ key);
  }
}

// Appends the UTF-16LE form of UTF-8 text, each byte XORed with key.
void AppendScrambled(std::vector<std::uint8_t>& out, std::string_view utf8, std::uint8_t key) {
  AppendUnits(out, ToUtf16(utf8), key);
}

// Appends a text field and its ';', the reserved characters escaped.
void AppendTextField(std::u16string& out, std::string_view utf8) {
  const std::u16string units = ToUtf16(utf8);
  const bool endsSection = units.starts_with(u"DNE");
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    out.push_back(u == u';' ? kEscapedSemicolon : i == 0 && endsSection ? kEscapedD : u);
  }
  out.push_back(u';');
}

// A text field as read, its escapes undone; other lone surrogates become U+FFFD.
std::string TextField(std::u16string_view field) {
  std::u16string units(field);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool afterHigh = i > 0 && units[i - 1] >= 0xD800 && units[i - 1] <= 0xDBFF;
    if (!afterHigh && (units[i] == kEscapedSemicolon || units[i] == kEscapedD))
      units[i] = static_cast<char16_t>(units[i] - kEscapeBase);
  }
  return Utf16ToUtf8(units);
}

// Appends each number in decimal followed by ';'.
template <typename... Numbers>
void AppendNumbers(std::string& text, Numbers... numbers) {
  ((text.append(std::to_string(numbers)).append(1, ';')), ...);
}

// Writes "TAG;", the entries in pieces of kScanInfoPieceEntries, then "DNE".
template <typename Set, typename Format>
bool WriteHitSection(int fd, std::string_view tag, const Set& hits, std::uint8_t key,
                     Format format) {
  std::vector<std::uint8_t> piece;
  AppendScrambled(piece, tag, key);
  AppendScrambled(piece, ";", key);
  if (!WriteAll(fd, piece.data(), piece.size())) return false;
  piece.clear();
  std::string text;
  std::size_t entries = 0;
  for (const auto& hit : hits) {
    format(text, hit);
    if (++entries == kScanInfoPieceEntries) {
      AppendScrambled(piece, text, key);
      if (!WriteAll(fd, piece.data(), piece.size())) return false;
      piece.clear();
      text.clear();
      entries = 0;
    }
  }
  text += "DNE";
  AppendScrambled(piece, text, key);
  return WriteAll(fd, piece.data(), piece.size());
}

void AppendPartitionNumbers(std::string& t, const PartitionEntry& p) {
  AppendNumbers(t, int{p.spareByte}, int{p.kind}, p.auxSize, p.blockSize, p.auxCount,
                p.sectorSize, p.rootLocation, p.dataOffset, p.start, p.size, p.metaOffset,
                p.altOffset);
}

// The sixteen fields of an entry as the file holds them, each followed by ';'.
std::u16string PartitionText(const PartitionEntry& p) {
  std::u16string t;
  for (const std::string* text : {&p.devicePath, &p.name, &p.label, &p.fileSystem})
    AppendTextField(t, *text);
  std::string numbers;
  AppendPartitionNumbers(numbers, p);
  return t + ToUtf16(numbers);
}

bool WriteFile(int fd, const DiskDevice& device, std::uint8_t bodyKey) {
  std::vector<std::uint8_t> bytes;
  AppendScrambled(bytes, "ENY;" + std::to_string(bodyKey) + ";DNE", kScanInfoHeaderKey);
  if (!WriteAll(fd, bytes.data(), bytes.size())) return false;
  const bool hits =
      WriteHitSection(fd, "MNE", device.scanState.leafNodes, bodyKey,
                      [](std::string& t, const LeafNodeHit& h) {
                        AppendNumbers(t, static_cast<std::int64_t>(h.offset), h.nodeSize);
                      }) &&
      WriteHitSection(fd, "TYP", device.scanState.signatures, bodyKey,
                      [](std::string& t, const SignatureHit& h) {
                        AppendNumbers(t, h.offset, h.fileType, h.size);
                      });
  if (!hits) return false;
  bytes.clear();
  AppendScrambled(bytes, "TAP;", bodyKey);
  if (!WriteAll(fd, bytes.data(), bytes.size())) return false;
  for (const PartitionEntry& p : device.partitions) {
    if (p.kind == kOriginMap) continue;
    bytes.clear();
    AppendUnits(bytes, PartitionText(p), bodyKey);
    if (!WriteAll(fd, bytes.data(), bytes.size())) return false;
  }
  bytes.clear();
  AppendScrambled(bytes, "DNE", bodyKey);
  return WriteAll(fd, bytes.data(), bytes.size());
}

// A key from 1 to 255 (0 would leave the text plain), never the one drawn just before.
std::uint8_t DrawBodyKey() {
  static std::atomic<int> last{0};
  std::random_device source;
  std::uniform_int_distribution<int> pick(1, 255);
  int key = pick(source);
  while (key == last.load()) key = pick(source);
  last.store(key);
  return static_cast<std::uint8_t>(key);
}

// ---- reading ----

// Reads up to length bytes at offset; fewer at the end of the file or after a read error.
std::size_t ReadAt(int fd, std::uint64_t offset, std::uint8_t* buffer, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Whole UTF-16LE units of bytes, each byte XORed with key first.
void Unscramble(const std::uint8_t* bytes, std::size_t count, std::uint8_t key,
                std::u16string& out) {
  out.resize(count / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>((bytes[2 * i] ^ key) | ((bytes[2 * i + 1] ^ key) << 8));
}

bool StartsWith(std::u16string_view text, std::string_view ascii) {
  if (text.size() < ascii.size()) return false;
  for (std::size_t i = 0; i < ascii.size(); ++i)
    if (text[i] != static_cast<char16_t>(ascii[i])) return false;
  return true;
}

// A decimal field: digits only, or for signed fields a leading '-'. Nothing when it is not such
// a number or does not fit T.
template <typename T>
bool ParseNumber(std::u16string_view field, T& value) {
  char ascii[24];
  if (field.empty() || field.size() > sizeof ascii) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char16_t c = field[i];
    const bool sign = i == 0 && c == u'-' && std::numeric_limits<T>::is_signed;
    if (!sign && (c < u'0' || c > u'9')) return false;
    ascii[i] = static_cast<char>(c);
  }
  const auto [end, error] = std::from_chars(ascii, ascii + field.size(), value);
  return error == std::errc{} && end == ascii + field.size();
}

template <typename Small>
bool ParseSmall(std::u16string_view field, Small& value) {
  int wide = 0;
  if (!ParseNumber(field, wide) || wide < 0 || wide > std::numeric_limits<Small>::max())
    return false;
  value = static_cast<Small>(wide);
  return true;
}

std::string PartitionKey(const PartitionEntry& p) {
  // Texts never hold '\0', so joining with it keeps different entries apart.
  std::string key;
  for (const std::string* t : {&p.devicePath, &p.name, &p.label, &p.fileSystem})
    key.append(*t).append(1, '\0');
  AppendPartitionNumbers(key, p);
  return key;
}

enum class SectionType { LeafNodes, Signatures, Partitions };

class Loader {
 public:
  Loader(DiskDevice& device, int fd, std::uint8_t key, ScanInfoCounts& counts)
      : device_(device), fd_(fd), key_(key), counts_(counts) {
    for (const PartitionEntry& p : device.partitions) partitionKeys_.insert(PartitionKey(p));
  }

  // Parses one section from position; true when it ended with "DNE".
  bool ParseSection(SectionType type, std::uint64_t& position) {
    const std::size_t fieldCount =
        type == SectionType::LeafNodes ? 2 : type == SectionType::Signatures ? 3 : 16;
    block_.resize(kScanInfoBlockBytes);
    for (;;) {
      if (CancelRequested()) {
        canceled_ = true;
        return false;
      }
      const std::size_t n = ReadAt(fd_, position, block_.data(), block_.size());
      Unscramble(block_.data(), n, key_, text_);
      const std::u16string_view text = text_;
      if (StartsWith(text, "DNE")) {
        position += 6;
        return true;
      }
      std::size_t consumed = 0;  // units of the complete entries of this block
      for (;;) {
        std::u16string_view fields[16];
        std::size_t at = consumed;
        std::size_t got = 0;
        while (got < fieldCount) {
          const std::size_t end = text.find(u';', at);
          if (end == std::u16string_view::npos) break;
          fields[got++] = text.substr(at, end - at);
          at = end + 1;
        }
        if (got < fieldCount) break;
        Insert(type, fields);
        consumed = at;
        if (StartsWith(text.substr(consumed), "DNE")) {
          position += 2 * consumed + 6;
          return true;
        }
      }
      if (consumed == 0) return false;
      position += 2 * consumed;
    }
  }

  bool canceled() const { return canceled_; }

 private:
  void Insert(SectionType type, const std::u16string_view* f) {
    switch (type) {
      case SectionType::LeafNodes: {
        std::int64_t offset = 0;
        LeafNodeHit hit;
        if (!ParseNumber(f[0], offset) || offset < 0 || !ParseNumber(f[1], hit.nodeSize)) {
          ++counts_.rejected;
          return;
        }
        hit.offset = static_cast<std::uint64_t>(offset);
        if (device_.scanState.leafNodes.insert(hit).second) ++counts_.leafNodes;
        else ++counts_.duplicates;
        return;
      }
      case SectionType::Signatures: {
        SignatureHit hit;
        if (!ParseNumber(f[0], hit.offset) || !ParseNumber(f[1], hit.fileType) ||
            !ParseNumber(f[2], hit.size)) {
          ++counts_.rejected;
          return;
        }
        hit.sizeSource = LoadedSizeSource(hit.fileType, hit.size);
        if (device_.scanState.signatures.insert(hit).second) ++counts_.signatures;
        else ++counts_.duplicates;
        return;
      }
      case SectionType::Partitions: {
        PartitionEntry p;
        p.devicePath = TextField(f[0]);
        p.name = TextField(f[1]);
        p.label = TextField(f[2]);
        p.fileSystem = TextField(f[3]);
        const bool ok = ParseSmall(f[4], p.spareByte) && ParseSmall(f[5], p.kind) &&
                        ParseNumber(f[6], p.auxSize) && ParseNumber(f[7], p.blockSize) &&
                        ParseNumber(f[8], p.auxCount) && ParseNumber(f[9], p.sectorSize) &&
                        ParseNumber(f[10], p.rootLocation) && ParseNumber(f[11], p.dataOffset) &&
                        ParseNumber(f[12], p.start) && ParseNumber(f[13], p.size) &&
                        ParseNumber(f[14], p.metaOffset) && ParseNumber(f[15], p.altOffset);
        if (!ok) {
          ++counts_.rejected;
          return;
        }
        if (!partitionKeys_.insert(PartitionKey(p)).second) {
          ++counts_.duplicates;
          return;
        }
        device_.partitions.push_back(std::move(p));
        ++counts_.partitions;
        return;
      }
    }
  }

  DiskDevice& device_;
  int fd_;
  std::uint8_t key_;
  ScanInfoCounts& counts_;
  std::set<std::string> partitionKeys_;
  std::vector<std::uint8_t> block_;
  std::u16string text_;
  bool canceled_ = false;
};

// The body key of a header "ENY;<key>;DNE" and the position after it; false for any other text.
bool ParseHeader(std::u16string_view text, std::uint8_t& key, std::uint64_t& position) {
  if (!StartsWith(text, "ENY;")) return false;
  const std::size_t end = text.find(u';', 4);
  if (end == std::u16string_view::npos) return false;
  int value = 0;
  if (!ParseNumber(text.substr(4, end - 4), value) || value < 0 || value > 255) return false;
  if (!StartsWith(text.substr(end + 1), "DNE")) return false;
  key = static_cast<std::uint8_t>(value);
  position = 2 * (end + 1 + 3);
  return true;
}

int OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

}  // namespace

void ResetScanResults(DiskDevice& device) {
  device.scanState.Clear();
  device.partitions.remove_if([](const PartitionEntry& p) { return p.kind != kOriginMap; });
}

bool SaveScanInformationWithKey(const DiskDevice& device, const std::string& path,
                                Reporter* messages, bool overwrite, std::uint8_t bodyKey) {
  std::string why;
  const int fd = OpenOutputFile(path, device, overwrite, &why);
  if (fd < 0) {
    SendOpenError(messages, kErrorKind, path, kLogError);
    SendLog(messages, kErrorKind, path + ": " + why, kLogError);
    return false;
  }
  const bool written = WriteFile(fd, device, bodyKey);
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    SendOpenError(messages, kErrorKind, path, kLogError);
    SendLog(messages, kErrorKind,
            path + ": cannot write: " + std::strerror(written ? errno : saved),
            kLogError);
    return false;
  }
  return true;
}

bool SaveScanInformation(const DiskDevice& device, const std::string& path, Reporter* messages,
                         bool overwrite) {
  return SaveScanInformationWithKey(device, path, messages, overwrite, DrawBodyKey());
}

ScanInfoResult OpenScanInformation(DiskDevice& device, const std::string& path,
                                   Reporter* messages, ScanInfoCounts* countsOut) {
  ScanInfoCounts counts;
  const int fd = OpenForReading(path);
  if (fd < 0) {
    SendOpenError(messages, kErrorKind, path, kLogError);
    if (countsOut) *countsOut = counts;
    return ScanInfoResult::OpenFailed;
  }
  const std::uint32_t sector =
      device.sectorSize >= 32 && device.sectorSize <= 65536 ? device.sectorSize : 512;
  std::vector<std::uint8_t> bytes(sector);
  std::u16string text;
  Unscramble(bytes.data(), ReadAt(fd, 0, bytes.data(), sector), kScanInfoHeaderKey, text);
  std::uint8_t key = 0;
  std::uint64_t position = 0;
  if (!ParseHeader(text, key, position)) {
    ::close(fd);
    if (countsOut) *countsOut = counts;
    return ScanInfoResult::NotScanInfo;
  }

  Loader loader(device, fd, key, counts);
  bool lastEnded = false;
  bool anySection = false;
  for (;;) {
    Unscramble(bytes.data(), ReadAt(fd, position, bytes.data(), sector), key, text);
    SectionType type;
    if (StartsWith(text, "MNE")) type = SectionType::LeafNodes;
    else if (StartsWith(text, "TYP")) type = SectionType::Signatures;
    else if (StartsWith(text, "TAP")) type = SectionType::Partitions;
    else break;
    position += 8;
    anySection = true;
    lastEnded = loader.ParseSection(type, position);
    if (!lastEnded) break;
  }
  ::close(fd);

  if (counts.rejected > 0)
    SendLog(messages, "warning",
            path + ": " + std::to_string(counts.rejected) +
                " entries skipped: numbers out of range",
            kLogWarning);
  if (countsOut) *countsOut = counts;
  if (loader.canceled()) return ScanInfoResult::Incomplete;
  if (!anySection || !lastEnded) {
    SendOpenError(messages, kErrorKind, path, kLogError);
    return ScanInfoResult::Incomplete;
  }
  return ScanInfoResult::Loaded;
}

}  // namespace mendora
