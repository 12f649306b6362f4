// capture_file.h — FFmpeg's output layer over a descriptor we opened
// ourselves (OutputFile's temporary file), so that the muxer never opens the
// file by name: not to write it, and not to read it back for a second pass
// (the MP4 muxer's faststart moves the index to the front that way).
//
// A target that cannot seek (a pipe, a terminal, a file opened for
// appending) gets a stream instead: the data in order through
// OutputFile::Write, and the muxer told it cannot seek.
//
// Interface first:
//   AttachFileOutput(muxer, file)  muxer->pb writes into the file; read-backs use its descriptor too
//   DetachFileOutput(muxer)        frees muxer->pb (flush it first to keep its data)
//   FileOutputFailure(muxer)       the stream's reason for a failed write
#pragma once

#include <string>

struct AVFormatContext;

namespace orbit {

class OutputFile;

// False when out of memory. The file must be open; it stays the caller's.
// Read-backs are offered only where the file is Readable().
bool AttachFileOutput(AVFormatContext* muxer, OutputFile& file);
void DetachFileOutput(AVFormatContext* muxer);
// Why the stream's last write failed ("" when it did not, or for a file).
std::string FileOutputFailure(const AVFormatContext* muxer);

}  // namespace orbit
