#pragma once
// Every error number the system raises by itself. The texts belong to the catalogue; the code
// knows errors only by number.

constexpr int errorDirectoryUnreadable = 102;  // text: the directory
constexpr int errorDocumentMissing = 103;      // text: the resolved path
constexpr int errorOpenFailed = 106;           // text: the resolved path
constexpr int errorTooManyOpenFiles = 107;
constexpr int errorReadFailed = 108;     // text: the file's name as opened
constexpr int errorCloseFailed = 110;    // text: the file's name as opened
constexpr int errorStreamNotOpen = 111;  // a stream the open-file table does not hold
constexpr int errorWorkDirectory = 114;  // text: the work directory; always shown
constexpr int errorSeekFailed = 115;     // text: the file's name as opened
constexpr int errorUnknownVersion = 120;
constexpr int errorDisplayModeRefused = 121;
constexpr int errorVersionOne = 124;
constexpr int errorSlotsFull = 401;
constexpr int errorNoPictureRecord = 402;
constexpr int errorNoSheetMemory = 403;
constexpr int errorEmptyDocumentName = 406;
constexpr int errorNoMemory = 410;
constexpr int errorNoSoundMemory = 601;
constexpr int errorMovieLayerStart = 701;
constexpr int errorMovieServices = 702;
