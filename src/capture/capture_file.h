// capture_file.h — FFmpeg's output layer over a descriptor we opened
// ourselves (OutputFile's temporary file), so that the muxer never opens the
// file by name: not to write it, and not to read it back for a second pass
// (the MP4 muxer's faststart moves the index to the front that way).
//
// Interface first:
//   AttachDescriptorOutput(muxer, fd)  muxer->pb writes at the descriptor; read-backs use it too
//   DetachDescriptorOutput(muxer)      frees muxer->pb (flush it first to keep its data)
#pragma once

struct AVFormatContext;

namespace orbit {

// False when out of memory. The descriptor must be open for reading and
// writing; it stays the caller's.
bool AttachDescriptorOutput(AVFormatContext* muxer, int fd);
void DetachDescriptorOutput(AVFormatContext* muxer);

}  // namespace orbit
