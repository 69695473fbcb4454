/*
 * Loads the player library at run time and turns its exports into typed function pointers, with no
 * import library to link. One macro list drives three expansions: the pointer members of the
 * table, their binding in its constructor, and the list of names that the ordinal test walks. A
 * test first builds the table, then makes players from it; a player holds only a reference to the
 * table and calls back through it when it is destroyed, so the table has to live longer than its
 * players.
 */
#pragma once

// The player library's exports, bound by name as a client binds them.

#include "player/nimbrel/Nimbrel.h"
#include "tests/support/Host.h"

#include <string>
#include <vector>

namespace test
{

// The exports in the order of their ordinals.
#define NIMBREL_EXPORTS(X)                                                                                             \
    X(TestVideoSupport)                                                                                                \
    X(TestAudioSupport)                                                                                                \
    X(CreateNimbrel)                                                                                                   \
    X(CreateNimbrelEx)                                                                                                 \
    X(DestroyNimbrel)                                                                                                  \
    X(InitVideoStream)                                                                                                 \
    X(InitAudioStream)                                                                                                 \
    X(SetPlayMode)                                                                                                     \
    X(SetDisplayWnd)                                                                                                   \
    X(SetFrameRate)                                                                                                    \
    X(SetAudioParam)                                                                                                   \
    X(StartPlayer)                                                                                                     \
    X(PausePlayer)                                                                                                     \
    X(StopPlayer)                                                                                                      \
    X(ShowOSD)                                                                                                         \
    X(SetOSD)                                                                                                          \
    X(ShowDateOSD)                                                                                                     \
    X(ShowTimeOSD)                                                                                                     \
    X(SetVideoClipArea)                                                                                                \
    X(MutePlayer)                                                                                                      \
    X(SetVolume)                                                                                                       \
    X(SetPan)                                                                                                          \
    X(ShowCurrentFrame)                                                                                                \
    X(ShowNextFrame)                                                                                                   \
    X(SnapShot)                                                                                                        \
    X(InputVideo)                                                                                                      \
    X(NBInputVideoFrame)                                                                                               \
    X(InputAudio)                                                                                                      \
    X(NBInputAudioFrame)                                                                                               \
    X(GetPlayTime)                                                                                                     \
    X(GetPlayTimeEx)                                                                                                   \
    X(SetPlaySpeed)                                                                                                    \
    X(NBSetVideoDecodeCallback)                                                                                        \
    X(NBSetAudioDecodeCallback)                                                                                        \
    X(SetVideoDrawCallback)                                                                                            \
    X(SetVideoDequeCallback)                                                                                           \
    X(SetAudioDequeCallback)                                                                                           \
    X(SetFrameFlagCallback)                                                                                            \
    X(NBSetVideoFrameBuffer)

// The pointer types are taken by decltype from the declarations in Nimbrel.h, so a signature
// changed there changes the member here too. The operand of decltype is not evaluated, so naming a
// function there leaves nothing for the linker to resolve.
struct NimbrelApi
{
    /// Loads the library by its full path, or a built one by its name. Throws when it does not load or lacks an
    /// export.
    explicit NimbrelApi(const std::string& dll = "Nimbrel.dll") : library{Load(dll)}
    {
// For SetPan this becomes SetPan = Export<decltype(&::SetPan)>(library, "SetPan"). The leading ::
// is needed, because inside the struct the plain name means the member and not the declared
// function.
#define BIND(name) name = Export<decltype(&::name)>(library, #name);
        NIMBREL_EXPORTS(BIND)
#undef BIND
    }

    // Initialised before the pointers, which the constructor body then fills from it. The pointers
    // hold addresses inside this module and are good only while it stays loaded.
    win::Library library;
// One member for each name in the list, null until the constructor body binds it.
#define DECLARE(name) decltype(&::name) name = nullptr;
    NIMBREL_EXPORTS(DECLARE)
#undef DECLARE
};

/// One player, destroyed with this.
class Player
{
public:
    /// As CreateNimbrel.
    Player(const NimbrelApi& api, int video, int audio) : m_api{api}, m_handle{api.CreateNimbrel(video, audio)} {}
    /// As CreateNimbrelEx.
    Player(const NimbrelApi& api, int inputMode, int video, int audio)
        : m_api{api}, m_handle{api.CreateNimbrelEx(inputMode, video, audio)}
    {
    }
    // Runs for a null handle as well, when the create call gave none; DestroyNimbrel answers that
    // with -1, and the result is not looked at here.
    ~Player() { m_api.DestroyNimbrel(m_handle); }
    // A copy would destroy the same handle a second time. Declaring these also leaves the class
    // without a move, so a player that must be replaced is held through a pointer, as the
    // AudioInput fixture does.
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Lends the handle; the Player goes on owning it. It may be null, since the constructors do
    // not check what the library returned.
    void* Get() const { return m_handle; }

private:
    // Must outlive this object, because the destructor calls through it. The fixtures keep the
    // table as a member, which is destroyed after the locals of a test body.
    const NimbrelApi& m_api;
    void* m_handle;
};

// Index i holds the export with ordinal i + 1, so the place of a name in the macro list matters:
// one inserted in the middle shifts the ordinal expected of each name behind it.
inline const std::vector<std::string>& ExportNames()
{
    // Built once, on the first call, so callers may keep the returned reference.
    static const std::vector<std::string> names{
#define NAME(name) #name,
        NIMBREL_EXPORTS(NAME)
#undef NAME
    };
    return names;
}

} // namespace test
