// Ids of the explorer resource library stand-ins, shared by their resource
// scripts and the tests. Which library carries what:
//   QvYaxRes.dll     strings 5 and 6 (English); the provider's icons, blue
//   QvYaxResDEU.dll  string 6 (German) but not 5; the provider's icons, red
//   YxYax.dll        strings 5 and 7; icon 11048, green
#pragma once

#define YAX_STRING_FIVE 5
#define YAX_STRING_SIX 6
#define YAX_STRING_SEVEN 7

// Icons the cable UI provider asks for (as negative ids).
#define YAX_ICON_DEVICE_MENU 11048
#define YAX_ICON_DELETE 11129
#define YAX_ICON_INITIALISING 11134
#define YAX_ICON_CREATE_CABLE 12111
