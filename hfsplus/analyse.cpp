#include "hfsplus/analyse.h"

#include <string>

#include "device/hfs_flavour.h"
#include "device/operation/operation.h"
#include "hfsplus/btree_check.h"
#include "hfsplus/catalog_walk.h"
#include "hfsplus/folder_tree.h"
#include "hfsplus/found_nodes.h"
#include "hfsplus/hard_links.h"

namespace mendora {

namespace {

struct Variant {
  bool (*readHeader)(HfsVolume&, SectorReader&);
  int (*checkHeader)(HfsVolume&, SectorReader&, BTreeFile, std::string*);
  void (*loadOverflow)(HfsVolume&, SectorReader&);
  void (*walk)(HfsVolume&, SectorReader&);
  void (*parseFound)(HfsVolume&, SectorReader&);
  void (*resolveLinks)(HfsVolume&);  // nullptr where the file system has no hard links
};

constexpr Variant kPlus{&ReadVolumeHeader, &CheckHeaderNode, &LoadOverflowExtents, &WalkCatalog,
                        &ParseFoundNodes, &ResolveHardLinks};
constexpr Variant kHfs{&ReadMasterDirectoryBlock, &CheckHeaderNodeHfs, &LoadOverflowExtentsHfs,
                       &WalkCatalogHfs, &ParseFoundNodesHfs, nullptr};

void EmptyContainers(HfsVolume& volume) {
  volume.overflowExtents.clear();
  volume.records.clear();
  volume.hardLinks.clear();
}

// Whether the tree's header node is valid; when not, an error naming the tree and why: the
// tree then gives no records, which must not pass for an empty volume.
bool TreeReadable(HfsVolume& volume, SectorReader& reader, const Variant& v, BTreeFile tree) {
  std::string why;
  if (v.checkHeader(volume, reader, tree, &why) > 0) return true;
  SendLog(volume.messageReceiver, "error",
          std::string(tree == BTreeFile::Catalog ? "Catalog" : "Extents overflow") + " B-tree of " +
              VolumeName(volume) + " cannot be read: " + why +
              (tree == BTreeFile::Catalog ? "; no folder or file records come from it"
                                          : "; no overflow extents come from it"),
          kLogError);
  return false;
}

void Analyse(HfsVolume& volume, const Variant& v) {
  EmptyContainers(volume);
  if (!volume.device || !volume.partition) return;
  SectorReader reader{-1, volume.device};
  if (!reader.Open()) {
    SendOpenError(volume.messageReceiver, "error", volume.device->displayName, kLogError);
    return;
  }
  switch (volume.partition->Origin()) {
    case PartitionOrigin::Map:
    case PartitionOrigin::QuickScan:
      // An unreadable header leaves both forks empty, and both checks then fail.
      v.readHeader(volume, reader);
      if (TreeReadable(volume, reader, v, BTreeFile::Extents)) v.loadOverflow(volume, reader);
      if (!CancelRequested() && TreeReadable(volume, reader, v, BTreeFile::Catalog)) v.walk(volume, reader);
      if (v.resolveLinks) v.resolveLinks(volume);
      BuildFolderTree(volume);
      break;
    case PartitionOrigin::Rebuilt:
      v.parseFound(volume, reader);
      if (v.resolveLinks) v.resolveLinks(volume);
      BuildFolderTree(volume);
      break;
    case PartitionOrigin::FileType:
      break;
  }
  reader.Close();
}

}  // namespace

void AnalyseVolume(HfsVolume& volume) { Analyse(volume, kPlus); }

void AnalyseHfsVolume(HfsVolume& volume) { Analyse(volume, kHfs); }

void AnalyseWrappedVolume(HfsVolume& volume) {
  EmptyContainers(volume);
  if (ReadEmbeddedGeometry(volume)) AnalyseVolume(volume);
}

bool AnalyseByFileSystem(HfsVolume& volume) {
  if (!volume.partition) return false;
  switch (FlavourOf(*volume.partition)) {
    case HfsFlavour::Plus:
    case HfsFlavour::X:
      AnalyseVolume(volume);
      return true;
    case HfsFlavour::Classic:
      AnalyseHfsVolume(volume);
      return true;
    case HfsFlavour::Wrapped:
      AnalyseWrappedVolume(volume);
      return true;
    case HfsFlavour::None:
      break;
  }
  return false;
}

}  // namespace mendora
