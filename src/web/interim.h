// interim.h — stand-ins for the direction and music entry points the web
// entry uses, until the subsystems provide them themselves.
#pragma once

#include <cstdint>

namespace orbit {

void StartDirection();
void DirectionFrame(std::int32_t elapsedMs, std::int32_t deltaMs);

struct PlayCursor {
  std::int32_t leftPos, rightPos, framesRemaining, totalFrames;
  double sampleRate;
};
struct WebSong {
  PlayCursor decodedInfo;
  PlayCursor cursor;
};
extern WebSong Song;
int MusicDecode(const std::uint8_t* data, std::int32_t length, std::int32_t sampleRate);
void MusicPull(std::int16_t* out, std::int32_t frames);

}  // namespace orbit
