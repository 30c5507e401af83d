// The record stream that leaves the driver through WritePrinter: a wire format read by the port
// monitor, a separately built program, so every size here is fixed.
#pragma once

#include <win/types.h>

inline constexpr DWORD PORT_RECORD_SIGNATURE = 0x8000F44F;

inline constexpr DWORD PORT_CMD_START_DOC = 1;
inline constexpr DWORD PORT_CMD_START_PAGE = 2;
inline constexpr DWORD PORT_CMD_END_DOC = 4;
inline constexpr DWORD PORT_CMD_TEXT = 5;
inline constexpr DWORD PORT_CMD_SEND_PAGE = 6;

#pragma pack(push, 1)
struct PortRecordHeader {
  DWORD signature;
  DWORD headerSize;
  DWORD command;
  DWORD payloadLength;
};
#pragma pack(pop)
static_assert(sizeof(PortRecordHeader) == 16);
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The largest piece handed to WritePrinter in one call.
inline constexpr DWORD kPortWritePiece = 0x400000;
