// A laptop with a wireless receiver, a webcam, a headset, a hub, a USB drive,
// its built-in panel and an external monitor; plus the nodes a scan skips or
// excludes (host controllers, audio endpoints, Bluetooth enumerator ids, a
// software-installed virtual joystick); a wired and a wireless network adapter.
#include "platform/default_machine.h"

namespace ambertide::platform {
namespace {

// A raw string literal, so the text reaches the JSON reader exactly as written and only JSON's own
// escapes apply: "\\" inside a value is one backslash, so the first node's id reads
// ACPI\PNP0303\4&1D401FB5&0. Every node has an instance_id and a class, while the description
// fields and hardware_ids appear only on some nodes. Child nodes repeat their parent's VID and PID
// with an interface suffix such as MI_00 or MI_01, and the node under USBSTOR ends with the same
// serial as its USB parent followed by "&0".
constexpr std::string_view machine_json = R"json({
  "nodes": [
    {"instance_id": "ACPI\\PNP0303\\4&1D401FB5&0", "class": "Keyboard",
     "device_description": "Standard PS/2 Keyboard", "hardware_ids": ["ACPI\\PNP0303", "*PNP0303"]},
    {"instance_id": "PCI\\VEN_8086&DEV_A0ED&SUBSYS_380117AA&REV_20\\3&11583659&0&A0", "class": "USB",
     "device_description": "Intel(R) USB 3.10 eXtensible Host Controller - 1.20 (Microsoft)"},
    {"instance_id": "USB\\ROOT_HUB30\\4&2B7B4C1F&0&0", "class": "USB", "device_description": "USB Root Hub (USB 3.0)"},

    {"instance_id": "USB\\VID_046D&PID_C52B\\5&2A3B4C5D&0&1", "class": "USB",
     "bus_reported_description": "USB Receiver", "device_description": "USB Composite Device",
     "hardware_ids": ["USB\\VID_046D&PID_C52B&REV_1211", "USB\\VID_046D&PID_C52B"]},
    {"instance_id": "HID\\VID_046D&PID_C52B&MI_00\\7&1B2C3D4E&0&0000", "class": "Keyboard",
     "bus_reported_description": "USB Receiver", "device_description": "HID Keyboard Device"},
    {"instance_id": "HID\\VID_046D&PID_C52B&MI_01&COL01\\7&2C3D4E5F&0&0000", "class": "Mouse",
     "bus_reported_description": "USB Receiver", "device_description": "HID-compliant mouse"},

    {"instance_id": "USB\\VID_046D&PID_085E\\8C2A1B3D", "class": "USB",
     "bus_reported_description": "Logitech BRIO", "device_description": "USB Composite Device"},
    {"instance_id": "USB\\VID_046D&PID_085E&MI_00\\6&3B2A1C0D&0&0000", "class": "Camera",
     "bus_reported_description": "Logitech BRIO", "friendly_name": "Logitech BRIO"},
    {"instance_id": "USB\\VID_046D&PID_085E&MI_02\\6&3B2A1C0D&0&0002", "class": "MEDIA",
     "bus_reported_description": "Logitech BRIO", "friendly_name": "Logitech BRIO"},
    {"instance_id": "SWD\\MMDEVAPI\\{0.0.1.00000000}.{8C9C5A3E-1B2D-4E6F-9A0B-1C2D3E4F5A6B}",
     "class": "AudioEndpoint", "friendly_name": "Microphone (Logitech BRIO)"},

    {"instance_id": "USB\\VID_1038&PID_12AD\\6&1F2E3D4C&0&3", "class": "USB",
     "bus_reported_description": "SteelSeries Arctis 7", "device_description": "USB Composite Device"},
    {"instance_id": "USB\\VID_1038&PID_12AD&MI_00\\7&9A8B7C6D&0&0000", "class": "MEDIA",
     "bus_reported_description": "SteelSeries Arctis 7", "friendly_name": "SteelSeries Arctis 7"},
    {"instance_id": "HID\\VID_1038&PID_12AD&MI_05\\8&1A2B3C4D&0&0000", "class": "HIDClass",
     "bus_reported_description": "SteelSeries Arctis 7",
     "device_description": "HID-compliant consumer control device"},

    {"instance_id": "USB\\VID_05E3&PID_0610\\5&1C2D3E4F&0&2", "class": "USB",
     "bus_reported_description": "USB2.1 Hub", "device_description": "Generic USB Hub"},

    {"instance_id": "USB\\VID_0781&PID_5581\\4C530001230528110463", "class": "USB",
     "bus_reported_description": "SanDisk 3.2Gen1", "device_description": "USB Mass Storage Device"},
    {"instance_id": "USBSTOR\\DISK&VEN_SANDISK&PROD_ULTRA&REV_1.00\\4C530001230528110463&0",
     "class": "DiskDrive", "friendly_name": "SanDisk Ultra USB Device"},

    {"instance_id": "USB\\VID_8087&PID_0026\\5&1C2D3E4F&0&10", "class": "Bluetooth",
     "friendly_name": "Intel(R) Wireless Bluetooth(R)"},
    {"instance_id": "BTHENUM\\{0000110B-0000-1000-8000-00805F9B34FB}_VID&0001004C_PID&200E\\7&2A1B3C4D&0&F4AFE7A1B2C3_C00000000",
     "class": "MEDIA", "friendly_name": "AirPods Pro"},

    {"instance_id": "ROOT\\VID_1234&PID_BEAD\\0000", "class": "HIDClass", "device_description": "vJoy Device"},
    {"instance_id": "HID\\VID_1234&PID_BEAD&COL01\\2&1A2B3C4D&0&0000", "class": "HIDClass",
     "device_description": "HID-compliant game controller"}
  ],
  "monitors": [
    {"instance_id": "DISPLAY\\BOE0A81\\4&2F3E1A0B&0&UID8388688", "hardware_ids": ["MONITOR\\BOE0A81"],
     "device_description": "Generic PnP Monitor",
     "edid": "00ffffffffffff0009e5810a00000000 011e0104952213780aee95a3544c9926 0f505400000001010101010101010101 010101010101323780a070381e403020 350058c21000001e0000000f00000000 00000000000000000000000000fe0042 4f452048460a202020202020000000fe 004e5631353646484d2d4e34470a0005"},
    {"instance_id": "DISPLAY\\DEL41A8\\5&1A2B3C4D&0&UID4352", "hardware_ids": ["MONITOR\\DEL41A8"],
     "device_description": "Generic PnP Monitor",
     "edid": "00ffffffffffff0010aca8415332304c 141f0104b53c22783aee95a3544c9926 0f5054a54b00d1c0b300a94081800101 0101010101014dd000a0f0703e803020 350055502100001e000000ff0038525a 334b35330a2020202020000000fc0044 454c4c205532373230510a20000000fd 001d4c1e8c3c000a202020202020015f 02031df150101f200514041312110302 161507060123091f0783010000000000 00000000000000000000000000000000 00000000000000000000000000000000 00000000000000000000000000000000 00000000000000000000000000000000 00000000000000000000000000000000 000000000000000000000000000000e7"}
  ],
  "display_paths": [
    {"monitor_device_path": "\\\\?\\DISPLAY#BOE0A81#4&2f3e1a0b&0&UID8388688#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
     "monitor_friendly_name": "", "output_technology": 11,
     "source_mode": {"width": 1920, "height": 1080, "x": 0, "y": 0},
     "refresh": {"numerator": 60000, "denominator": 1000}},
    {"monitor_device_path": "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
     "monitor_friendly_name": "DELL U2720Q", "output_technology": 10,
     "source_mode": {"width": 3840, "height": 2160, "x": 1920, "y": 0},
     "refresh": {"numerator": 59997, "denominator": 1000}}
  ],
  "network_adapters": [
    {"luid": 1688849877041152, "up": false, "type": "ethernet", "name": "Ethernet"},
    {"luid": 19984723363233792, "up": true, "type": "wifi", "name": "Wi-Fi"}
  ]
})json";

}  // namespace

// Returns a view of the literal itself, which has static storage, so the view stays valid for the
// whole run and nothing is copied. In the monitors list, each edid is hex digits in
// space-separated groups of 32 digits: the first monitor has eight groups (128 bytes) and the
// second has sixteen (256 bytes).
std::string_view default_machine_description() {
  return machine_json;
}

}  // namespace ambertide::platform
