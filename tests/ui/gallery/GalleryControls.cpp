#include "Gallery.h"

std::vector<GalleryPage> controlPages()
{
    return {};
}
