// The end rules of the file-type table, one small unit each (scan/ends/*.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "scan/ends/end_finder.h"

namespace mendora::ends {

std::unique_ptr<EndFinder> Jpeg(const std::uint8_t* window);      // markers, then entropy data to EOI
std::unique_ptr<EndFinder> Png(const std::uint8_t* window);       // chunks up to IEND
std::unique_ptr<EndFinder> Gif(const std::uint8_t* window);       // blocks up to the trailer
std::unique_ptr<EndFinder> Tiff(const std::uint8_t* window);      // the IFD chain and what it points to
std::unique_ptr<EndFinder> Psd(const std::uint8_t* window);       // sections, then the merged image
std::unique_ptr<EndFinder> IsoMedia(const std::uint8_t* window);  // MP4/MOV/3GP top-level boxes
std::unique_ptr<EndFinder> Mp3(const std::uint8_t* window);       // ID3 tag, audio frames, ID3v1 tag
std::unique_ptr<EndFinder> MpegPs(const std::uint8_t* window);    // packs and packets to the end code
std::unique_ptr<EndFinder> Ogg(const std::uint8_t* window);       // pages until every stream has ended
std::unique_ptr<EndFinder> Pdf(const std::uint8_t* window);       // the last %%EOF
std::unique_ptr<EndFinder> Zip(const std::uint8_t* window);       // end of central directory and comment
std::unique_ptr<EndFinder> Compound(const std::uint8_t* window);  // the sector allocation table
std::unique_ptr<EndFinder> Xml(const std::uint8_t* window);       // the root element's closing
std::unique_ptr<EndFinder> Bplist(const std::uint8_t* window);    // the trailer after the offset table
std::unique_ptr<EndFinder> Rtf(const std::uint8_t* window);       // the closing of the outer group
std::unique_ptr<EndFinder> Flac(const std::uint8_t* window);      // metadata blocks, frames by their CRCs
std::unique_ptr<EndFinder> Gzip(const std::uint8_t* window);      // the inflated stream and its trailer
std::unique_ptr<EndFinder> Xcf(const std::uint8_t* window);       // the furthest structure layers point to

}  // namespace mendora::ends
