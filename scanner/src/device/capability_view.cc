// Each generation's capability record, read into the one view.
#include "device/capability_view.h"

namespace {

// Copies a broker sequence into a vector the view owns, each element converted to uint32_t; an
// empty sequence gives an empty vector.
template <class T>
std::vector<uint32_t> Values(const _VEK_Sequence<T>& seq) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < seq.length(); ++i) out.push_back(seq[i]);
  return out;
}

// The braces fill ModeView by position, so the order here must follow its declaration; two swapped
// neighbours of one type would still compile.
ModeView View(const ColorMode2& m) {
  return {m.colorModeType(),        m.previewSupported(),      m.rgbPixelOrder(),
          Values(m.greyChannels()), m.bwDither(),              m.bitDepth(),
          m.minimumXResolution(),   m.maximumXResolution(),    m.maximumYResolution(),
          Values(m.compressionTypes()), m.minCompressionQFactor(), m.maxCompressionQFactor()};
}

// Same positions as above, but the limits come out of nested range objects. The minimum Y
// resolution has no field in the view and is not read.
ModeView View(const ColorMode& m) {
  return {m.colorModeType(),        m.previewSupported(),        m.rgbPixelOrder(),
          Values(m.greyChannels()), m.bwDither(),                m.bitDepth(),
          m.xResolution().minimum(), m.xResolution().maximum(),  m.yResolution().maximum(),
          Values(m.compressionTypes()), m.compressionQFactor().minimum(), m.compressionQFactor().maximum()};
}

SourceView View(const InputSource2& s) {
  SourceView v{s.inputSourceType(), s.xStart(), s.xExtent(), s.yStart(), s.yExtent(), s.online(),
               s.adfReverseOrder(), s.detectEndOfPage(), s.scrollFed(), {}};
  // Modes keep the device's order, which the later walk depends on where the last match wins.
  for (uint32_t i = 0; i < s.colorModes().length(); ++i) v.modes.push_back(View(s.colorModes()[i]));
  return v;
}

// Flattens the nested window and feeder properties into the same fields the other overload fills
// directly.
SourceView View(const InputSource& s) {
  const ScanWindow& w = s.cleanWindow();
  const AdfProperties& adf = s.adfProperties();
  SourceView v{s.inputSourceType(), w.xStart(), w.xExtent(), w.yStart(), w.yExtent(), s.online(),
               adf.adfReverseOrder(), adf.detectEndOfPage(), adf.scrollFed(), {}};
  for (uint32_t i = 0; i < s.colorModes().length(); ++i) v.modes.push_back(View(s.colorModes()[i]));
  return v;
}

// The element type of inputSources() selects the View overload.
template <class Caps>
std::vector<SourceView> Sources(const Caps& caps) {
  std::vector<SourceView> out;
  for (uint32_t i = 0; i < caps.inputSources().length(); ++i) out.push_back(View(caps.inputSources()[i]));
  return out;
}

}  // namespace

CapabilityView ViewOf(const ScanCapabilities2& caps) {
  return {caps.modelId(), Sources(caps), caps.coordinates(), caps.maxFrontPanelEntries(), caps.scanVendor(),
          Walk::kBase2, Walk::kAdf2, true};
}

// The false at the end makes the converter skip the transparency step.
CapabilityView ViewOf(const ScanCapabilities& caps) {
  return {caps.modelId(), Sources(caps), caps.coordinates(), caps.maxFrontPanelEntries(), caps.scanVendor(),
          Walk::kBase, Walk::kAdf, false};
}
