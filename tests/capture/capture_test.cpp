// Unit tests of the capture's timing and formats, and of a failure before
// anything is rendered.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capture/capture.h"

namespace orbit {
namespace {

// 7,338,240 is 28,665 buffers of 256 frames, and 166.4 s at 44,100 Hz.
constexpr std::int32_t kSongFrames = 7'338'240;  // the embedded music: 166.4 s, whole 256-frame buffers
constexpr std::int32_t kRunTimeMs = 167'400;

TEST(CaptureTiming, PlansTheWholeRunAndSpans) {
  CapturePlan plan;
  std::string error;
  // An end of 0 plans the whole run: frames at 20, 40, … 166,900 give 166,900 / 20 = 8,345 frames,
  // with endMs exclusive; each 20 ms frame spans 882 audio slots (20 × 44.1).
  ASSERT_TRUE(PlanCapture(20, 0, kRunTimeMs, kSongFrames, &plan, &error));
  EXPECT_EQ(plan.firstFrameMs, 20);
  EXPECT_EQ(plan.endMs, 166'920);
  EXPECT_EQ(plan.frameCount, 8'345);
  EXPECT_EQ(plan.firstSlot, 882);
  EXPECT_EQ(plan.slotCount, 8'345 * 882);

  // Rounded down to the frame grid; cut at the live end.
  ASSERT_TRUE(PlanCapture(25'819, 26'019, kRunTimeMs, kSongFrames, &plan, &error));
  // 25,819 rounds down to 25,800 and 26,019 to 26,000, giving 200 / 20 = 10 frames; 25,800 × 44.1
  // = 1,137,780 slots.
  EXPECT_EQ(plan.firstFrameMs, 25'800);
  EXPECT_EQ(plan.endMs, 26'000);
  EXPECT_EQ(plan.frameCount, 10);
  EXPECT_EQ(plan.firstSlot, 1'137'780);
  // An end past the run is cut to 166,920, leaving (166,920 − 166,880) / 20 = 2 frames.
  ASSERT_TRUE(PlanCapture(166'880, 200'000, kRunTimeMs, kSongFrames, &plan, &error));
  EXPECT_EQ(plan.frameCount, 2);
  EXPECT_EQ(plan.endMs, 166'920);

  // A start at 166,920 is already past the last frame, so planning fails and the message names
  // that time.
  EXPECT_FALSE(PlanCapture(166'920, 0, kRunTimeMs, kSongFrames, &plan, &error));
  EXPECT_NE(error.find("166920"), std::string::npos) << error;
  // 1010 rounds down to 1000, which leaves an empty span, so planning fails.
  EXPECT_FALSE(PlanCapture(1000, 1010, kRunTimeMs, kSongFrames, &plan, &error));
}

TEST(CaptureFormats, ChosenByExtension) {
  ASSERT_NE(CaptureFormatFor("demo.mp4"), nullptr);
  EXPECT_STREQ(CaptureFormatFor("demo.mp4")->videoEncoder, "libx264");
  // The extension is matched case-insensitively.
  EXPECT_STREQ(CaptureFormatFor("DEMO.MP4")->audioEncoder, "aac");
  // Only the extension of the last path component counts, so the ".mp4" directory does not decide
  // the format.
  ASSERT_NE(CaptureFormatFor("dir.mp4/demo.mkv"), nullptr);
  EXPECT_STREQ(CaptureFormatFor("dir.mp4/demo.mkv")->videoEncoder, "ffv1");
  EXPECT_EQ(CaptureFormatFor("dir.mp4/demo.mkv")->picture, CapturePicture::kRgbLossless);
  // Rejected: an unknown extension, no extension, a bare "mkv", text after ".mkv", and a name with
  // no extension at all.
  for (const char* name : {"demo.avi", "demo", "mkv", "demo.mkv.part", "/dev/full"}) {
    EXPECT_EQ(CaptureFormatFor(name), nullptr) << name;
  }
}

TEST(CaptureFailure, MissingEncoderNamesFileAndEncoderAndLeavesNothing) {
  char directory[] = "/tmp/orbit565-capture-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string path = std::string(directory) + "/x.mkv";
  // The first pass lacks the video encoder and the second the audio encoder; the same path is
  // reused, so the first pass must leave nothing behind.
  for (const bool audio : {false, true}) {
    const CaptureFormat format{".mkv", "matroska", audio ? "ffv1" : "no-such-encoder",
                               audio ? "no-such-encoder" : "flac", CapturePicture::kRgbLossless};
    CaptureRequest request;
    request.path = path;
    testing::internal::CaptureStderr();
    const int status = CaptureVideoAs(request, format);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "orbit565: cannot write '" + path + "': the " + (audio ? "audio" : "video") +
                           " encoder 'no-such-encoder' is not available in this FFmpeg\n");
    // Neither the output nor its ".partial" file may exist after the failure.
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    EXPECT_NE(access((path + ".partial").c_str(), F_OK), 0);
  }
  // rmdir succeeds only on an empty directory, so this checks that no stray file was written
  // anywhere in it.
  EXPECT_EQ(rmdir(directory), 0) << "files were left in " << directory;
}

}  // namespace
}  // namespace orbit
