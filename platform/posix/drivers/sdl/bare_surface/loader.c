/* What SDL 2 asks of a Vulkan loader before it makes a window for Vulkan: the instance
 * extensions for Wayland surfaces, and nothing more. SDL makes every other Wayland window an
 * EGL window, which brings up the GL driver (tens of megabytes and milliseconds where the
 * drawing is done in software); a window for Vulkan is a plain wl_surface, to which the driver
 * attaches its shared-memory buffers itself. Loaded from the program's own bytes (see
 * wayland_bare.cpp); no Vulkan instance is ever made through it. */
#include <stdint.h>
#include <string.h>

/* Vulkan's layout of VkExtensionProperties and the results used here. */
enum { kNameSize = 256, kSuccess = 0, kIncomplete = 5, kLayerNotPresent = -6 };
struct ExtensionProperties {
    char extensionName[kNameSize];
    uint32_t specVersion;
};

static const char* const kExtensions[] = {"VK_KHR_surface", "VK_KHR_wayland_surface"};
enum { kExtensionCount = sizeof kExtensions / sizeof kExtensions[0] };

static int32_t enumerate_instance_extensions(const char* layer, uint32_t* count,
                                             struct ExtensionProperties* properties) {
    if (layer) {
        return kLayerNotPresent;
    }
    if (!properties) {
        *count = kExtensionCount;
        return kSuccess;
    }
    uint32_t n = *count < kExtensionCount ? *count : kExtensionCount;
    for (uint32_t i = 0; i < n; ++i) {
        memset(&properties[i], 0, sizeof properties[i]);
        strncpy(properties[i].extensionName, kExtensions[i], kNameSize - 1);
        properties[i].specVersion = 1;
    }
    *count = n;
    return n < kExtensionCount ? kIncomplete : kSuccess;
}

typedef void (*Function)(void);

__attribute__((visibility("default"))) Function vkGetInstanceProcAddr(void* instance,
                                                                      const char* name) {
    if (!instance && name && strcmp(name, "vkEnumerateInstanceExtensionProperties") == 0) {
        return (Function)enumerate_instance_extensions;
    }
    return NULL;
}
