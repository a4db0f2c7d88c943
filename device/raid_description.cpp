#include "device/raid_description.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "device/text_codec.h"
#include "device/write_all.h"

namespace mendora {

namespace {

// Appends the UTF-16LE code units of UTF-8 text; invalid sequences become U+FFFD.
void AppendUtf16Le(std::string& out, std::string_view utf8) {
  auto unit = [&out](std::uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  const std::string clean = SanitizeUtf8(utf8);
  std::size_t i = 0;
  while (i < clean.size()) {
    const auto b = static_cast<unsigned char>(clean[i]);
    std::uint32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      len = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      len = 3;
    } else {
      cp = b & 0x07;
      len = 4;
    }
    for (std::size_t k = 1; k < len && i + k < clean.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 | (cp >> 10));
      unit(0xDC00 | (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
}

std::string Field(const std::u16string& text, std::size_t begin, std::size_t end) {
  return Utf16ToUtf8(std::u16string_view(text).substr(begin, end - begin));
}

int Selection(const std::string& field, int last) {
  const std::int64_t v = RaidDecimalValue(field);
  return v >= 0 && v <= last ? static_cast<int>(v) : -1;
}

}  // namespace

std::string EncodeRaidDescription(const RaidForm& form) {
  const RaidGrid& grid = form.grid;
  const RaidParameters& p = form.parameters;
  std::string header = std::to_string(grid.columns) + '\t' + std::to_string(p.type) + '\t' +
                       std::to_string(p.layout) + '\t' + std::to_string(p.blockSizeIndex) + '\t' +
                       p.offsetText + '\t' + p.delayText + "\t;";
  std::string out;
  AppendUtf16Le(out, header);
  for (const auto& row : grid.rows) {
    std::string record;
    for (std::uint32_t t = 0; t < grid.columns; ++t) {
      if (t < row.size()) record += row[t];
      record += '\t';
    }
    record += ';';
    AppendUtf16Le(out, record);
  }
  return out;
}

bool SaveRaidDescription(const RaidForm& form, const std::string& path, bool overwrite, std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (form.grid.columns == 0) return fail("the layout grid has no columns");
  const std::string bytes = EncodeRaidDescription(form);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return fail(path + ": " + std::strerror(errno));
  if (!WriteAll(fd, bytes.data(), bytes.size())) {
    const int e = errno;
    ::close(fd);
    return fail(path + ": " + std::strerror(e));
  }
  if (::close(fd) != 0) return fail(path + ": " + std::strerror(errno));
  return true;
}

RaidLoadResult DecodeRaidDescription(const std::uint8_t* data, std::size_t size, RaidForm& form) {
  RaidLoadResult result;
  result.opened = true;
  std::u16string text;
  text.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (u == 0) break;
    text.push_back(u);
  }

  const std::size_t semi = text.find(u';');
  if (semi == std::u16string::npos || semi == 0) {
    result.problem = "there is no header record";
    return result;
  }
  static const char* const kFieldNames[6] = {"column count", "RAID type", "parity layout",
                                             "block size", "offset", "delay"};
  std::uint32_t n = 0;
  std::size_t pos = 0;
  for (int f = 0; f < 6; ++f) {
    const std::size_t tab = text.find(u'\t', pos);
    if (tab == std::u16string::npos || tab > semi) {
      result.problem = std::string("the header ends before the TAB after its ") + kFieldNames[f];
      return result;
    }
    const std::string field = Field(text, pos, tab);
    pos = tab + 1;
    RaidParameters& p = form.parameters;
    switch (f) {
      case 0: {
        const std::int64_t v = RaidDecimalValue(field);
        if (v < 1 || v > kRaidMaxColumns) {
          result.problem = "the column count '" + field + "' is not between 1 and " + std::to_string(kRaidMaxColumns);
          return result;
        }
        n = static_cast<std::uint32_t>(v);
        break;
      }
      case 1: p.type = Selection(field, 4); break;
      case 2: p.layout = Selection(field, 3); break;
      case 3: p.blockSizeIndex = Selection(field, kRaidMaxBlockSizeIndex); break;
      case 4: p.offsetText = field; break;
      case 5: p.delayText = field; break;
    }
    result.headerFields = f + 1;
  }

  RaidGrid& grid = form.grid;
  grid.columns = n;
  grid.rows.clear();
  result.gridRead = true;
  pos = semi + 1;
  for (;;) {
    std::size_t tab = text.find(u'\t', pos);
    if (tab == std::u16string::npos) break;
    if (grid.rows.size() >= kRaidMaxRows || (grid.rows.size() + 1) * n > kRaidMaxCells) {
      result.problem = "the grid has more rows than " + std::to_string(std::min<std::uint64_t>(kRaidMaxRows, kRaidMaxCells / n));
      return result;
    }
    std::vector<std::string>& row = grid.rows.emplace_back(n);
    row[0] = Field(text, pos, tab);
    pos = tab + 1;
    for (std::uint32_t c = 1; c < n; ++c) {
      tab = text.find(u'\t', pos);
      if (tab == std::u16string::npos) break;
      row[c] = Field(text, pos, tab);
      pos = tab + 1;
    }
    const std::size_t end = text.find(u';', pos);
    if (end == std::u16string::npos) {
      pos = text.size() + 1;  // the row has no ";"
      break;
    }
    pos = end + 1;
  }
  result.complete = pos == text.size();
  if (!result.complete) result.problem = "the last row record is incomplete";
  return result;
}

RaidLoadResult LoadRaidDescription(const std::string& path, RaidForm& form) {
  RaidLoadResult result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.problem = std::strerror(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.problem = "not a regular file";
    ::close(fd);
    return result;
  }
  if (static_cast<std::uint64_t>(st.st_size) > kRaidDescriptionMaxBytes) {
    result.problem = "larger than " + std::to_string(kRaidDescriptionMaxBytes >> 20) + " MiB";
    ::close(fd);
    return result;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.problem = std::strerror(errno);
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return DecodeRaidDescription(bytes.data(), bytes.size(), form);
}

}  // namespace mendora
