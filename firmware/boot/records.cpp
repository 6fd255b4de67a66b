/*
 * Answers yes-or-no questions about records by following their stored 32-bit addresses to the
 * owning node and context, then comparing addresses or fields.
 */
#include "boot/records.h"

namespace linkinit {

bool IsSocketNode(const NodeRecord* node) {
    const TopologyContext* ctx = ContextOf(node);
    return node == &ctx->nodes[LINKINIT_SOCKET0] || node == &ctx->nodes[LINKINIT_SOCKET1];
}

bool IsHubNode(const NodeRecord* node) { return node == &ContextOf(node)->nodes[LINKINIT_HUB]; }

bool IsSocketPort(const PortRecord* port) { return IsSocketNode(OwnerOf(port)); }

uint8_t HubCount(const TopologyContext* ctx) { return ctx->nodes[LINKINIT_HUB].present != 0 ? 1 : 0; }

// The low four bits of deviceId are ignored, so 0x1234 matches id 0x1230; an id with any of them
// set never matches.
bool DeviceAtLeast(const NodeRecord* node, uint16_t id, uint8_t minRevision) {
    return (node->deviceId & 0xFFF0) == id && node->revision >= minRevision;
}

bool DeviceIs(const NodeRecord* node, uint16_t id, uint8_t revision) {
    return (node->deviceId & 0xFFF0) == id && node->revision == revision;
}

}  // namespace linkinit
