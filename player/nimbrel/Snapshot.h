#pragma once

#include <cstdint>

struct DecodedFrame;

enum SnapshotType
{
    kSnapshotBmp = 1,
    kSnapshotJpeg = 2,
};

/// The YUV-to-RGB tables (4 × 256 entries: Cr's share of red, Cb's and Cr's shares of green, Cb's share of blue);
/// NULL when out of memory. Read-only once built.
int32_t* BuildYuvTables();
/// -1 for NULL.
int FreeYuvTables(int32_t* tables);

/// Writes `picture` (format 4 UYVY or 16 planar) as a 24-bit BMP (type 1) or a quality-75 baseline JPEG (type 2) at
/// `path`. 0 when the file was written; -1 for another type, a missing picture or tables, a picture that cannot be
/// converted, a file that cannot be opened or written, or out of memory. Only a picture that converts opens the
/// file, so nothing else touches one that exists.
int WriteSnapshot(const char* path, int type, const DecodedFrame* picture, const int32_t* tables);

/// One row of `picture` as B, G, R (bgr true) or R, G, B triples; false for a format other than 4 and 16.
bool ConvertRow(const DecodedFrame& picture, int row, const int32_t* tables, uint8_t* target, bool bgr);
