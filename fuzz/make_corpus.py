#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The bytes are built here, from the wire formats, with encoders of this script's
own (not the program's), so the fuzzers start from real streams: every CRSF
frame type the bridge reads, text lines between them, a broken CRC, and real
mDNS queries and answers. Run it again after changing it; ./fuzz.sh reads the
files it leaves.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- CRSF


def crc8_dvb_s2(data: bytes) -> int:
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0xD5) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def frame(ftype: int, payload: bytes, address: int = 0xC8, bad_crc: bool = False) -> bytes:
    body = bytes([ftype]) + payload
    crc = crc8_dvb_s2(body) ^ (0xFF if bad_crc else 0)
    return bytes([address, len(body) + 1]) + body + bytes([crc])


def extended(ftype: int, dest: int, origin: int, body: bytes, address: int = 0xC8) -> bytes:
    return frame(ftype, bytes([dest, origin]) + body, address)


def rc_channels(values) -> bytes:
    bits = 0
    for i, v in enumerate(values):
        bits |= (max(0, min(2047, v)) & 0x7FF) << (11 * i)
    return bits.to_bytes(22, "little")


def gps(lat, lon, speed_kmh, heading_deg, alt_m, sats) -> bytes:
    return struct.pack(">iiHHHB", round(lat * 1e7), round(lon * 1e7), round(speed_kmh * 10),
                       round(heading_deg * 100), alt_m + 1000, sats)


def battery(volts, amps, mah, pct) -> bytes:
    return struct.pack(">HH", round(volts * 10), round(amps * 10)) + mah.to_bytes(3, "big") + bytes([pct])


def link_statistics(rssi1=50, rssi2=53, lq=100, snr=9, antenna=0, rf_mode=5, power=3,
                    down_rssi=47, down_lq=100, down_snr=8) -> bytes:
    return struct.pack(">BBBbBBBBBb", rssi1, rssi2, lq, snr, antenna, rf_mode, power, down_rssi, down_lq,
                       down_snr)


def attitude(pitch, roll, yaw) -> bytes:  # radians
    return struct.pack(">hhh", round(pitch * 10000), round(roll * 10000), round(yaw * 10000))


def car_motion(seq, lon_g, lat_g, vert_g) -> bytes:
    return bytes([seq]) + struct.pack(">hhh", round(lon_g * 1000), round(lat_g * 1000), round(vert_g * 1000))


def legacy_motion(lat_ms2, yaw_rads, jerk, amps) -> bytes:
    return struct.pack(">hhhBB", round(lat_ms2 * 100), round(yaw_rads * 100), round(jerk * 10), 0, round(amps * 10))


def parameter_entry(field, parent, ptype, name, value: bytes, chunks_left=0) -> bytes:
    return bytes([field, chunks_left, parent, ptype]) + name.encode() + b"\0" + value


def crsf_frames():
    centre = [992] * 16
    yield "rc_channels", frame(0x16, rc_channels(centre))
    yield "rc_channels_extremes", frame(0x16, rc_channels([0, 2047] * 8))
    yield "gps", frame(0x02, gps(47.376887, 8.541694, 12.5, 90.0, 408, 9))
    yield "gps_south_west", frame(0x02, gps(-33.8688, -151.2093, 0.0, 359.99, -5, 0))
    yield "battery", frame(0x08, battery(7.4, 3.2, 450, 76))
    yield "battery_gcopy", frame(0x08, struct.pack(">hh", 1, -3) + (1000).to_bytes(3, "big") + bytes([76]))
    yield "legacy_motion", frame(0x08, legacy_motion(3.2, -0.8, 12.0, 4.5))
    yield "link_statistics", frame(0x14, link_statistics())
    yield "link_statistics_weak", frame(0x14, link_statistics(rssi1=120, rssi2=127, lq=3, snr=-12, antenna=1,
                                                              rf_mode=0, power=7, down_rssi=110, down_lq=0,
                                                              down_snr=-20))
    yield "attitude", frame(0x1E, attitude(0.035, -0.026, 0.524))
    yield "car_motion", frame(0x23, car_motion(7, 0.12, -0.30, 1.00))
    yield "wrapped_car_motion", frame(0x50, b"\x00\xca" + car_motion(8, -0.5, 0.9, 0.98))
    yield "flight_mode", frame(0x21, b"ACRO\0", address=0xEA)
    yield "device_ping", extended(0x28, 0x00, 0xEA, b"")
    yield "device_info", extended(0x29, 0xEA, 0xEE, b"ORN TX\0" + b"ELRS" + struct.pack(">II", 0x00030001, 0x00030400)
                                  + bytes([34, 0]))
    yield "parameter_entry", extended(0x2B, 0xEA, 0xEE, parameter_entry(1, 0, 9, "Packet Rate", b"50Hz;150Hz\0\x01\0\x00\0"))
    yield "parameter_entry_chunked", extended(0x2B, 0xEA, 0xEE, parameter_entry(4, 0, 9, "TX Power", b"10;25;50", 1))
    yield "parameter_read", extended(0x2C, 0xEE, 0xEA, bytes([4, 1]))
    yield "parameter_write", extended(0x2D, 0xEE, 0xEA, bytes([1, 2]))
    yield "bad_crc", frame(0x14, link_statistics(), bad_crc=True)


def crsf_seeds():
    frames = dict(crsf_frames())
    # Each frame alone, fed whole (seed 0) and in uneven pieces (seed 5).
    for i, (name, data) in enumerate(frames.items()):
        yield name, bytes([0 if i % 2 else 5]) + data
    # A transmitter's link as it really reads: telemetry frames, text lines,
    # a frame with a broken CRC, noise, and a frame cut at the end.
    mixed = (b"INFO: telemetry 1\n" + frames["link_statistics"] + frames["battery"] + frames["gps"]
             + b"ORN-ID:E6614104032B6D2F\r\n" + frames["attitude"] + frames["bad_crc"] + frames["car_motion"]
             + b"\x00\xff\xc8\x02" + frames["device_info"] + frames["parameter_entry"] + b"LED_COMMIT_OK\n"
             + frames["wrapped_car_motion"] + frames["rc_channels"][:9])
    for seed in (1, 7, 255):
        yield "stream_seed%d" % seed, bytes([seed]) + mixed
    yield "stream_back_to_back", bytes([3]) + b"".join(frames[n] for n in (
        "link_statistics", "link_statistics", "battery", "car_motion", "attitude", "gps", "legacy_motion"))


# ---------------------------------------------------------------- mDNS

TYPE_A, TYPE_PTR, TYPE_AAAA, TYPE_ANY = 1, 12, 28, 255
CLASS_IN = 1


def dns_name(name: str) -> bytes:
    out = b""
    for label in name.strip(".").split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def dns_header(ident, flags, qd=0, an=0, ns=0, ar=0) -> bytes:
    return struct.pack(">HHHHHH", ident, flags, qd, an, ns, ar)


def question(name, qtype, qclass=CLASS_IN, unicast=False) -> bytes:
    return (name if isinstance(name, bytes) else dns_name(name)) + struct.pack(">HH", qtype,
                                                                             qclass | (0x8000 if unicast else 0))


def answer_a(name, address, ttl=120) -> bytes:
    rdata = bytes(int(p) for p in address.split("."))
    return dns_name(name) + struct.pack(">HHIH", TYPE_A, CLASS_IN | 0x8000, ttl, len(rdata)) + rdata


def mdns_seeds():
    yield "query_a", dns_header(0, 0, qd=1) + question("velarc.local", TYPE_A)
    yield "query_a_unicast_reply", dns_header(0x1234, 0, qd=1) + question("velarc.local", TYPE_A, unicast=True)
    yield "query_any_upper_case", dns_header(7, 0, qd=1) + question("VELARC.Local", TYPE_ANY)
    yield "query_aaaa_only", dns_header(0, 0, qd=1) + question("velarc.local", TYPE_AAAA)
    # Two questions, the second naming the first's tail by a pointer, then ours.
    first = dns_name("printer.local")
    yield "query_three_with_pointer", (dns_header(0, 0, qd=3) + question(first, TYPE_A)
                                       + question(b"\x07printer\xc0\x14", TYPE_A)
                                       + question("velarc.local", TYPE_A))
    yield "query_services", dns_header(0, 0, qd=1) + question("_services._dns-sd._udp.local", TYPE_PTR)
    yield "query_known_answer", (dns_header(0, 0, qd=1, an=1) + question("velarc.local", TYPE_A)
                                 + answer_a("velarc.local", "192.168.1.20"))
    yield "response_a", dns_header(0, 0x8400, an=1) + answer_a("velarc.local", "192.168.1.20")
    yield "query_other_class", dns_header(0, 0, qd=1) + question("velarc.local", TYPE_A, qclass=3)
    yield "query_count_too_high", dns_header(0, 0, qd=9) + question("velarc.local", TYPE_A)


# ---------------------------------------------------------------- API requests


def ws_handler_seeds():
    """One event name (or a number picking one), a line break, the request's data."""
    seeds = [
        ("lounge_cap", "set_lounge_speed_cap\n{\"enabled\":true,\"percent\":150}"),
        ("lounge_watchdog", "set_lounge_watchdog\n{\"enabled\":true,\"timeoutMs\":100}"),
        ("lounge_stop", "action_lounge_stop\n{}"),
        ("device_port", "action_connect_transmitter\n{\"port\":\"/dev/null\",\"baudRate\":9600}"),
        ("device_index", "action_connect_pedals\n{\"deviceIndex\":1}"),
        ("input_raw", "get_raw_input_state\n{\"device\":\"wheelbase\"}"),
        ("channel", "set_channel\n{\"index\":15,\"value\":2047}"),
        ("elrs_param", "set_elrs_param\n{\"id\":257,\"valueIndex\":1}"),
        ("axis_settings", "set_axis_settings\n{\"axes\":[{\"curve\":\"exponential\",\"deadzone\":0.1}],"
                          "\"escNeutral\":\"992\",\"wheelRotationDeg\":3600,\"gearThrottleLimitPercent\":[50,\"x\"]}"),
        ("esc_mode", "set_esc_mode\n{\"mode\":\"custom\",\"neutral\":1000}"),
        ("trim", "set_steering_trim_live\n{\"steeringCenter\":1100}"),
        ("mapping", "set_wheelbase_axis_mapping\n{\"map\":[0,4,\"a\"],\"inverted\":[true],\"combinedPedals\":true}"),
        ("shifter", "set_shifter_mapping\n{\"buttonIndex\":[3,\"a\",9]}"),
        ("detect", "start_shifter_detection\n{\"gearIndex\":2}"),
        ("ffb", "set_wheel_ffb\n{\"strength\":1.5,\"enabled\":true,\"feel\":{\"bumps\":0.2}}"),
        ("ffb_test", "action_test_wheel_ffb\n{\"level\":3}"),
        ("motion", "set_motion_output\n{\"host\":\"example.org\",\"port\":20777,\"enabled\":true}"),
        ("heli_config", "set_helicopter_config\n{\"channels\":{\"roll\":2147483647,\"pitch\":\"1\"},"
                        "\"fly\":{\"dualRates\":{\"sportPct\":70},\"throttleCurve\":{\"enabled\":true,"
                        "\"points\":[0,1e38,-5,\"x\"]},\"arm\":7},\"calibration\":{\"roll\":{\"inputMin\":1}}}"),
        ("heli_connect", "action_connect_helicopter_device\n{\"role\":\"joystick\",\"index\":3}"),
        ("heli_capture", "action_capture_helicopter_calibration\n{\"function\":\"throttle\",\"point\":\"max\"}"),
        ("heli_output", "get_helicopter_output\n{}"),
        ("heli_save", "action_save_helicopter_profile\n{\"name\":\"  \"}"),
        ("calib_step", "action_calibration_step\n{\"action\":\"retry\"}"),
        ("by_number", "7\n{\"enabled\":1}"),
        ("receiver_config", "set_receiver_config\n{\"settings\":{\"gpsRateHz\":4.5,\"motionRateHz\":25,"
                            "\"hudTopKmh\":1e300,\"osdEnabled\":\"yes\"}}"),
        ("receiver_command", "action_receiver_command\n{\"command\":\"VER\\nDFU\"}"),
        ("receiver_mounting", "action_receiver_detect_mounting\n{\"step\":1.0}"),
        ("receiver_mode", "action_receiver_set_mode\n{\"mode\":\"heli\"}"),
    ]
    for name, text in seeds:
        yield name, text.encode()


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for old in os.listdir(folder):
        os.remove(os.path.join(folder, old))
    for name, data in seeds:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("fuzz_crsfparser", crsf_seeds())
    write("fuzz_mdns", mdns_seeds())
    write("fuzz_wshandlers", ws_handler_seeds())
