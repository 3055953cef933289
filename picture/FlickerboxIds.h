// The picture control's fixed identity: class and interface identifiers,
// dispatch identifiers, event numbers, enumerations and help strings. Hosts
// call the members directly; these constants keep the numbers saved data
// and hosts were bound to.
#pragma once

#include <QtGlobal>

namespace FlickerboxIds {

// The strings here are bare pointers: comparing two with == compares addresses, so convert them to
// a string or identifier type first.
inline constexpr const char* ClassName = "FlickerboxProj.Flickerbox";
// The identifiers differ only in the last two digits of their first group. A class's main
// interface is numbered one below the class, as CD and CE here or C9 and CA for the frame. The two
// event interfaces, D2 and C5, do not follow that step.
inline constexpr const char* ClsidFlickerbox = "{ED2096CE-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidFlickerbox = "{ED2096CD-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidFlickerboxEvents = "{ED2096D2-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* ClsidFrame = "{ED2096CA-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidFrame = "{ED2096C9-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* ClsidFramesCol = "{ED2096CC-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidFramesCol = "{ED2096CB-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* ClsidComment = "{ED2096D4-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidComment = "{ED2096D3-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* ClsidAppExtension = "{ED2096D6-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidAppExtension = "{ED2096D5-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* ClsidTextExtension = "{ED2096D8-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidTextExtension = "{ED2096D7-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* ClsidTimer = "{ED2096C3-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidTimer = "{ED2096C2-4750-11D6-BF85-E5DEA99A5D16}";
inline constexpr const char* IidTimerEvents = "{ED2096C5-4750-11D6-BF85-E5DEA99A5D16}";

// Properties use the range 0x6803xxxx and methods 0x6003xxxx. Property numbers run down without a
// gap from 0x13 to 0 in the order listed. Each value is written out, so moving a line does not
// renumber its neighbours.
enum DispId : quint32 {
    DispBorderStyle = 0x68030013,
    DispBackColor = 0x68030012,
    DispSizing = 0x68030011,
    DispAutoStart = 0x68030010,
    DispMouseCapture = 0x6803000f,
    DispDropTarget = 0x6803000e,
    DispDisplayErrors = 0x6803000d,
    DispFilename = 0x6803000c,
    DispGifHeader = 0x6803000b,
    DispGifSize = 0x6803000a,
    DispGifWidth = 0x68030009,
    DispGifHeight = 0x68030008,
    DispGifLoops = 0x68030007,
    DispGifColors = 0x68030006,
    DispNumberOfFrames = 0x68030005,
    DispCurrentFrame = 0x68030004,
    DispFrames = 0x68030003,
    DispComments = 0x68030002,
    DispAppExtensions = 0x68030001,
    DispTextExtensions = 0x68030000,
    // Method numbers have gaps, such as 0x22 to 0x24, and cannot be worked out from their
    // position.
    DispRefresh = 0x60030021,
    DispRedraw = 0x60030022,
    DispClear = 0x60030024,
    DispRenderFrame = 0x60030047,
    DispStartRender = 0x60030048,
    DispStopRender = 0x60030049,
    DispShowAboutBox = 0x6003004e,
};

// The numbers match the control's signals of the same names; its PropertyChanged signal has none
// here.
enum EventNumber : int {
    EventMouseDown = 1,
    EventMouseMove = 2,
    EventMouseUp = 3,
    EventClick = 4,
    EventDblClick = 5,
    EventChange = 6,
    EventNewFile = 7,
};

// Unscoped enumerators convert to integers, so they can be passed straight to the control's
// integer setters. setBorderStyle raises 380 for values other than these two.
enum eBorderStyle { bNone = 0, bFixedSingle = 1 };
// The control's sizing field starts at 0, which is sNormal.
enum eSizing { sNormal = 0, sAuto = 1, sStretch = 2 };

inline constexpr const char* HelpBorderStyle = "Returns/Set the borderstyle for an object.";
inline constexpr const char* HelpBackColor = "Returns/Set the background color for the control.";
inline constexpr const char* HelpAutoStart =
    "Returns/Sets whether the animation will auto-start, immediately after the GifFileName property is set. "
    "This property is ignored by the StartRender function.";

}  // namespace FlickerboxIds
