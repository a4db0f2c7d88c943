#include "hfsplus/file_filter.h"

#include <unicode/unorm.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "hfsplus/folder_tree.h"
#include "hfsplus/tree_walk.h"

namespace mendora {

namespace {

bool IsAscii(std::u16string_view s) {
  return std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; });
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string FromUtf8(const std::string& text) {
  std::u16string out(text.size(), u'\0');  // UTF-16 never needs more units than UTF-8 bytes
  std::int32_t length = 0;
  UErrorCode error = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length, text.data(),
                       static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &error);
  out.resize(U_SUCCESS(error) ? static_cast<std::size_t>(length) : 0);
  return out;
}

// The composed (NFC) form; names on HFS Plus volumes are decomposed, typed text is not.
std::u16string Composed(std::u16string_view text) {
  if (IsAscii(text)) return std::u16string(text);
  UErrorCode error = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
  if (U_FAILURE(error)) return std::u16string(text);
  std::u16string out(text.size() * 3 + 1, u'\0');
  const std::int32_t length = unorm2_normalize(nfc, text.data(), static_cast<std::int32_t>(text.size()),
                                               out.data(), static_cast<std::int32_t>(out.size()), &error);
  if (U_FAILURE(error)) return std::u16string(text);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::u16string Lowered(std::u16string_view text) {
  if (IsAscii(text)) {
    std::u16string out(text);
    std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
    return out;
  }
  std::u16string out(text.size() * 3 + 1, u'\0');  // a unit lowers to at most 3
  UErrorCode error = U_ZERO_ERROR;
  const std::int32_t length = u_strToLower(out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                           static_cast<std::int32_t>(text.size()), "", &error);
  if (U_FAILURE(error)) return std::u16string(text);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Equal ignoring case (full case folding) and the difference of composed and decomposed forms.
bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (IsAscii(a) && IsAscii(b))
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
  UErrorCode error = U_ZERO_ERROR;
  const std::int32_t order = unorm_compare(a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                           static_cast<std::int32_t>(b.size()),
                                           U_COMPARE_IGNORE_CASE | U_FOLD_CASE_DEFAULT, &error);
  return U_SUCCESS(error) && order == 0;
}

// The name test of one filter, its pattern converted once.
class NameTest {
 public:
  explicit NameTest(const FileFilter& filter) : mode_(filter.nameMode) {
    if (mode_ >= 1 && mode_ <= 3) pattern_ = Composed(FromUtf8(filter.namePattern));
  }

  bool Passes(const std::u16string& name) const {
    switch (mode_) {
      case 0: return true;
      case 1: {
        const std::size_t dot = name.rfind(u'.');
        return dot != std::u16string::npos &&
               EqualIgnoringCase(std::u16string_view(name).substr(dot + 1), pattern_);
      }
      case 2: return EqualIgnoringCase(name, pattern_);
      case 3: return Composed(Lowered(name)).find(pattern_) != std::u16string::npos;
      default: return false;
    }
  }

 private:
  std::uint8_t mode_;
  std::u16string pattern_;  // composed, its case as given
};

bool Passes(const FileFilter& filter, const NameTest& name, const CatalogNode& record) {
  if (!IsFolderKind(record.kind) && (record.size < filter.minSize || record.size > filter.maxSize)) return false;
  if (record.modifyTime < filter.earliestTime || record.modifyTime > filter.latestTime) return false;
  return name.Passes(record.name);
}

}  // namespace

bool FileFilter::Matches(const CatalogNode& record) const { return Passes(*this, NameTest(*this), record); }

std::vector<CatalogNode*> TopLevelFolders(HfsVolume& volume) {
  std::vector<CatalogNode*> top;
  for (const std::uint32_t key : {kExtraFoundFilesKey, kRootFolderId}) {
    const auto [first, last] = volume.records.equal_range(key);
    for (auto it = first; it != last; ++it)
      if (it->second.linkState != kLinked && IsFolderKind(it->second.kind)) top.push_back(&it->second);
  }
  return top;
}

void ApplyFilter(HfsVolume& volume, const FileFilter& filter) {
  if (volume.partition && IsFileTypeResult(*volume.partition)) return;
  const NameTest name(filter);
  const std::int32_t g = filter.generation;
  // Which option bit shows a kind.
  auto shown = [&](std::uint8_t kind) {
    switch (kind) {
      case kKindFolderMarked:
      case kKindFileMarked: return (filter.options & FileFilter::kShowMarked) != 0;
      case kKindFolder:
      case kKindFile:
      case kKindFileOther: return (filter.options & FileFilter::kShowCurrent) != 0;
      default: return false;
    }
  };
  auto raise = [&](CatalogNode& parent, CatalogNode& child) {
    if (shown(child.kind) && Passes(filter, name, child)) child.filterMark = parent.filterMark = g;
  };
  // A folder child once its own content is marked: it brings its parent along when anything
  // in it is shown, else it may be shown for itself.
  auto settle = [&](CatalogNode& parent, CatalogNode& folder) {
    if (folder.filterMark == g) {
      parent.filterMark = g;
    } else {
      raise(parent, folder);
    }
  };

  // The folders depth first (each entered once, so a folder reached again below itself, on
  // damaged links, cannot loop), then marked from the deepest up: a folder's child folders are
  // settled when the folder itself comes.
  std::vector<CatalogNode*> tops = TopLevelFolders(volume);
  std::unordered_set<const CatalogNode*> entered(tops.begin(), tops.end());
  std::vector<CatalogNode*> folders;
  WalkDepthFirst<CatalogNode>(
      tops,
      [&entered](CatalogNode& n, auto f) {
        for (CatalogNode* c : n.children)
          if (c && IsFolderKind(c->kind) && entered.insert(c).second) f(c);
      },
      [&folders](CatalogNode& n, std::size_t) { folders.push_back(&n); });
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    CatalogNode& folder = **it;
    for (CatalogNode* child : folder.children) {
      if (child == nullptr) continue;
      if (IsFolderKind(child->kind)) {
        settle(folder, *child);
      } else if (IsFileKind(child->kind)) {
        raise(folder, *child);
      }
    }
  }
}

}  // namespace mendora
