#pragma once

#include <cstdint>
#include <vector>

/// A motion-compensated deinterlacer for planar 4:2:0 frames whose top field comes first. The top field's lines are
/// kept; each line of the bottom field is rebuilt for the top field's moment:
/// - from the bottom fields of the previous and the present frame, which lie one field period before and after
///   that moment, each moved half of the way along the motion found between them by a block search (same-parity
///   fields, so a still picture keeps every line exactly); at the edges, where only one of them has the pixel, from
///   that one;
/// - where that match is poor (a cut, occlusion, the first frame), as the mean of the top-field lines above and
///   below, which leaves no combing.
/// Vectorised with SSE2 when that is usable; the plain code gives the same bytes.
class MotionDeinterlacer
{
public:
    static MotionDeinterlacer* Create() noexcept;
    void Release() noexcept { delete this; }

    /// False when the width is not a multiple of 4, a size or pitch cannot hold the frame, or memory runs out.
    /// `effort` 0 to 10 widens the search. The frames are taken as top field first, whatever `fieldOrder` says
    /// (-1, from the first frame, is what the player passes); MMX and 3DNow have no routines of their own here.
    bool Init(bool sse2, bool mmx, bool amd3dnow, int reserved, int fieldOrder, int effort, int reserved2,
              const int* width, const int* height, const int sourcePitch[3], const int outputPitch[3]);
    /// Deinterlaces frame number `frame` (counted from 1) into `output`. `history` is kept as the previous frame of
    /// the next call; a number that does not follow the last one starts again without a previous frame.
    /// `topFieldFirst` is taken as 1, the only order the player delivers.
    void Process(int frame, int topFieldFirst, uint8_t* const source[3], uint8_t* const output[3],
                 uint8_t* const history[3]);

private:
    struct Plane
    {
        int width = 0;
        int height = 0;
        int sourcePitch = 0;
        int outputPitch = 0;
        std::vector<uint8_t> previous; ///< compact copy of the last frame's bottom field
    };

    MotionDeinterlacer() = default;
    ~MotionDeinterlacer() = default;
    void ProcessPlane(const Plane& plane, const uint8_t* source, uint8_t* output, bool havePrevious, int radius) const;

    Plane m_planes[3];
    int m_radius = 0;
    bool m_sse2 = false;
    bool m_havePrevious = false;
    int m_lastFrame = 0;
};

/// The kernels of the deinterlacer, in plain and in SSE2 form, exposed for their tests.
namespace deint
{
/// Sum of absolute differences of a block `width` × `rows`, each pointer with its own pitch. The vector code may stop
/// once the rows summed reach `limit` and answer `limit`.
uint32_t BlockSad(const uint8_t* a, int pitchA, const uint8_t* b, int pitchB, int width, int rows, bool sse2,
                  uint32_t limit = UINT32_MAX);
/// target[i] = the rounded-up mean of before[i] and after[i].
void MeanLine(const uint8_t* before, const uint8_t* after, uint8_t* target, int width, bool sse2);
} // namespace deint
