#include "device/hfs_layout.h"

namespace mendora {

PlusExtentRecord DecodePlusExtentRecord(const ByteView& v, std::size_t at) {
  PlusExtentRecord r;
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = Extent{v.Be32(at + 8 * i), v.Be32(at + 8 * i + 4)};
  return r;
}

ClassicExtentRecord DecodeClassicExtentRecord(const ByteView& v, std::size_t at) {
  ClassicExtentRecord r;
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = Extent{v.Be16(at + 4 * i), v.Be16(at + 4 * i + 2)};
  return r;
}

PlusForkData DecodePlusForkData(const ByteView& v, std::size_t at) {
  PlusForkData f;
  f.logicalSize = v.Be64(at + fork_data::logicalSize);
  f.totalBlocks = v.Be32(at + fork_data::totalBlocks);
  f.extents = DecodePlusExtentRecord(v, at + fork_data::extents);
  return f;
}

VolumeHeader DecodeVolumeHeader(const ByteView& header) {
  namespace f = volume_header;
  VolumeHeader h;
  h.signature = header.Be16(f::signature);
  h.version = header.Be16(f::version);
  h.journalInfoBlock = header.Be32(f::journalInfoBlock);
  h.blockSize = header.Be32(f::blockSize);
  h.totalBlocks = header.Be32(f::totalBlocks);
  h.freeBlocks = header.Be32(f::freeBlocks);
  h.allocationFile = DecodePlusForkData(header, f::allocationFile);
  h.extentsFile = DecodePlusForkData(header, f::extentsFile);
  h.catalogFile = DecodePlusForkData(header, f::catalogFile);
  return h;
}

MasterDirectoryBlock DecodeMasterDirectoryBlock(const ByteView& mdb) {
  namespace f = master_directory_block;
  MasterDirectoryBlock m;
  m.drSigWord = mdb.Be16(f::drSigWord);
  m.drNmAlBlks = mdb.Be16(f::drNmAlBlks);
  m.drAlBlkSiz = mdb.Be32(f::drAlBlkSiz);
  m.drAlBlSt = mdb.Be16(f::drAlBlSt);
  m.drEmbedSigWord = mdb.Be16(f::drEmbedSigWord);
  m.drEmbedExtent = DecodeClassicExtentRecord(mdb, f::drEmbedExtent)[0];
  m.drXTFlSize = mdb.Be32(f::drXTFlSize);
  m.drXTExtRec = DecodeClassicExtentRecord(mdb, f::drXTExtRec);
  m.drCTFlSize = mdb.Be32(f::drCTFlSize);
  m.drCTExtRec = DecodeClassicExtentRecord(mdb, f::drCTExtRec);
  return m;
}

NodeDescriptor ReadNodeDescriptor(ByteView node) {
  namespace f = node_descriptor;
  if (!node.Contains(0, kNodeDescriptorBytes)) return {};
  NodeDescriptor d;
  d.forwardLink = node.Be32(f::fLink);
  d.backwardLink = node.Be32(f::bLink);
  d.kind = static_cast<std::int8_t>(node.U8(f::kind));
  d.height = node.U8(f::height);
  d.recordCount = node.Be16(f::numRecords);
  return d;
}

PlusCatalogKey DecodePlusCatalogKey(const ByteView& record) {
  namespace f = plus_catalog_key;
  return {record.Be16(f::keyLength), record.Be32(f::parentID), record.Be16(f::nodeNameLength)};
}

PlusCatalogRecord DecodePlusCatalogRecord(const ByteView& data) {
  namespace f = plus_catalog_record;
  PlusCatalogRecord r;
  r.recordType = data.Be16(f::recordType);
  r.id = data.Be32(f::id);
  r.createDate = data.Be32(f::createDate);
  r.contentModDate = data.Be32(f::contentModDate);
  if (r.recordType == static_cast<std::uint16_t>(CatalogRecordType::File)) {
    r.special = data.Be32(f::special);
    r.fdType = data.Be32(f::fdType);
    r.fdCreator = data.Be32(f::fdCreator);
    r.dataFork = DecodePlusForkData(data, f::dataFork);
  }
  return r;
}

ClassicCatalogKey DecodeClassicCatalogKey(const ByteView& record) {
  namespace f = classic_catalog_key;
  return {record.U8(f::ckrKeyLen), record.Be32(f::ckrParID), record.U8(f::ckrCName)};
}

ClassicCatalogRecord DecodeClassicCatalogRecord(const ByteView& data) {
  namespace f = classic_catalog_record;
  ClassicCatalogRecord r;
  r.cdrType = data.U8(f::cdrType);
  if (r.cdrType == static_cast<std::uint8_t>(CatalogRecordType::Folder)) {
    r.id = data.Be32(f::dirDirID);
    r.createDate = data.Be32(f::dirCrDat);
    r.modifyDate = data.Be32(f::dirMdDat);
  } else if (r.cdrType == static_cast<std::uint8_t>(CatalogRecordType::File)) {
    r.id = data.Be32(f::filFlNum);
    r.filLgLen = data.Be32(f::filLgLen);
    r.filPyLen = data.Be32(f::filPyLen);
    r.createDate = data.Be32(f::filCrDat);
    r.modifyDate = data.Be32(f::filMdDat);
    r.filExtRec = DecodeClassicExtentRecord(data, f::filExtRec);
  }
  return r;
}

ExtentKey DecodePlusExtentKey(const ByteView& record) {
  namespace f = plus_extent_key;
  ExtentKey k;
  k.dataOffset = PlusDataOffset(record.Be16(f::keyLength));
  k.forkType = record.U8(f::forkType);
  k.fileID = record.Be32(f::fileID);
  k.startBlock = record.Be32(f::startBlock);
  return k;
}

ExtentKey DecodeClassicExtentKey(const ByteView& record) {
  namespace f = classic_extent_key;
  ExtentKey k;
  k.dataOffset = ClassicDataOffset(record.U8(f::xkrKeyLen));
  k.forkType = record.U8(f::xkrFkType);
  k.fileID = record.Be32(f::xkrFNum);
  k.startBlock = record.Be16(f::xkrFABN);
  return k;
}

}  // namespace mendora
