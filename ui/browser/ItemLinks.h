#pragma once

#include <JuceHeader.h>

// Where a browser item's file is fetched from: a clip's own "preview_link",
// else its "asset" child's "download_link", else the asset's "preview_link",
// else the item's own "download_link" (a preset record's).
juce::URL getItemDownloadURL (const juce::ValueTree& item);

// The local file of an item's link (API_Adaptor::localFileForURL); for an
// item without a link, its "path".
juce::File getItemLocalFile (const juce::ValueTree& item);

// False for a picture file that is missing, empty or ends early (a PNG
// without its "IEND" chunk, a JPEG without its end-of-image marker).
bool isImageFileComplete (const juce::File& file);
