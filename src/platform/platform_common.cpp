// platform_common.cpp — what the SDL and Win32 layers do alike, written once:
// the presenter probe's protocol and the choice it makes, and the calls that
// only pass through the chosen presenter or the key queue.
#include <string>

#include "platform/display_record.h"
#include "platform/presenter_choice.h"

namespace orbit {

DisplayRecord displayRecord;

namespace {

// The question which OpenGL renderer the machine has, asked once in a child
// process (see StartProbeChild): the answer comes back as the renderer
// string, and whatever driver OpenGL loads to give it leaves with the child.
struct ProbeState {
  bool started = false;
  bool softwareKnown = false;  // no need to ask: OpenGL can only be software here
  bool asking = false;         // a child was started and not yet heard
  bool heard = false;          // the child's answer is in (or its time ran out)
  std::string renderer;        // its answer, "" when none
};
ProbeState probe;

// How long the probe may take before OpenGL counts as unusable.
constexpr int kProbeTimeoutMs = 5000;

}  // namespace

void StartPresenterProbe(PresenterChoice choice) {
  if (choice != PresenterChoice::kAuto || probe.started) return;
  probe.started = true;
  probe.softwareKnown = ProbeKnownSoftware();
  if (!probe.softwareKnown) probe.asking = StartProbeChild();
}

bool UseOpenGl(PresenterChoice choice) {
  if (choice != PresenterChoice::kAuto) return choice == PresenterChoice::kOpenGl;
  StartPresenterProbe(choice);
  if (probe.softwareKnown) return false;
  if (probe.asking) {
    probe.renderer = CollectProbeChild(kProbeTimeoutMs);
    probe.asking = false;
    probe.heard = true;
  }
  if (!probe.heard) return true;  // the child could not be started: OpenGL, as ever
  return !probe.renderer.empty() && !IsSoftwareRenderer(probe.renderer);
}

const char* OpenGlRenderer() { return probe.renderer.c_str(); }

const char* PresenterName() { return displayRecord.presenter != nullptr ? displayRecord.presenter->name : ""; }

bool PresentFrame(const std::uint8_t* staging) {
  displayRecord.presenter->present(staging);
  PumpEvents();
  return true;
}

void DrawTexturedQuad(unsigned texture, float alpha) {
  const Presenter* presenter = displayRecord.presenter;
  if (presenter != nullptr && presenter->drawQuad != nullptr) presenter->drawQuad(texture, alpha);
}

bool EscapePressed() { return displayRecord.escapePressed || displayRecord.closeRequested || EscapeHeld(); }

void QueueRunKey(RunKey key) {
  DisplayRecord& r = displayRecord;
  if (key == RunKey::kNone || r.runKeyCount == static_cast<int>(sizeof r.runKeys / sizeof r.runKeys[0])) return;
  r.runKeys[r.runKeyCount++] = key;
}

RunKey TakeRunKey() {
  DisplayRecord& r = displayRecord;
  if (r.runKeyCount == 0) return RunKey::kNone;
  const RunKey key = r.runKeys[0];
  for (int i = 1; i < r.runKeyCount; ++i) r.runKeys[i - 1] = r.runKeys[i];
  --r.runKeyCount;
  return key;
}

}  // namespace orbit
