#!/usr/bin/env python3
"""session.py FOLDER PLUGIN CUTOFF: writes FOLDER/trial.qtr, a Qtractor 0.9.31 session of one MIDI track that
plays the VST 2 plug-in PLUGIN (the example, or kstap in front of it), Cutoff (its parameter 1) at CUTOFF (0 to
1) and its automation curve armed to play and to record (capture), the curve holding CUTOFF from the start.
The layout is what Qtractor 0.9.31 saves for such a session; the curve file is a Standard MIDI File whose
nodes are 14-bit NRPN values (controller 99/98 the parameter, 6/38 the value), as Qtractor writes it."""
import os
import struct
import sys

SESSION = """<!DOCTYPE qtractorSession>
<session name="trial" version="Qtractor 0.9.31">
 <properties>
  <directory>{folder}</directory>
  <description></description>
  <sample-rate>48000</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <state>
  <loop-start>0</loop-start>
  <loop-end>0</loop-end>
  <punch-in>0</punch-in>
  <punch-out>0</punch-out>
 </state>
 <files>
  <audio-list/>
  <midi-list/>
 </files>
 <devices>
  <audio-engine>
   <audio-control>
    <transport-mode>duplex</transport-mode>
    <timebase>1</timebase>
   </audio-control>
   <audio-bus name="Master" mode="duplex">
    <monitor>0</monitor>
    <channels>2</channels>
    <auto-connect>1</auto-connect>
    <input-gain>1</input-gain>
    <input-panning>0</input-panning>
    <input-controllers/>
    <input-plugins/>
    <input-connects/>
    <output-gain>1</output-gain>
    <output-panning>0</output-panning>
    <output-controllers/>
    <output-plugins/>
    <output-connects>
     <connect index="0">
      <client>system</client>
      <port>playback_1</port>
     </connect>
     <connect index="1">
      <client>system</client>
      <port>playback_2</port>
     </connect>
    </output-connects>
   </audio-bus>
  </audio-engine>
  <midi-engine>
   <midi-control>
    <mmc-mode>duplex</mmc-mode>
    <mmc-device>127</mmc-device>
    <spp-mode>duplex</spp-mode>
    <clock-mode>none</clock-mode>
   </midi-control>
   <midi-bus name="Master" mode="duplex">
    <monitor>0</monitor>
    <input-gain>1</input-gain>
    <input-panning>0</input-panning>
    <input-controllers/>
    <input-plugins>
     <audio-output-bus>0</audio-output-bus>
     <audio-output-auto-connect>1</audio-output-auto-connect>
    </input-plugins>
    <input-connects/>
    <output-gain>1</output-gain>
    <output-panning>0</output-panning>
    <output-controllers/>
    <output-plugins>
     <audio-output-bus>0</audio-output-bus>
     <audio-output-auto-connect>1</audio-output-auto-connect>
    </output-plugins>
    <output-connects/>
    <midi-map>
     <midi-patch channel="0">
      <midi-bank-sel-method>0</midi-bank-sel-method>
     </midi-patch>
    </midi-map>
   </midi-bus>
  </midi-engine>
 </devices>
 <tracks>
  <view>
   <pixels-per-beat>32</pixels-per-beat>
   <horizontal-zoom>100</horizontal-zoom>
   <vertical-zoom>100</vertical-zoom>
   <snap-per-beat>4</snap-per-beat>
   <edit-head>0</edit-head>
   <edit-tail>0</edit-tail>
  </view>
  <track name="Track 1" type="midi">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
    <midi-omni>0</midi-omni>
    <midi-channel>0</midi-channel>
    <midi-bank-sel-method>0</midi-bank-sel-method>
    <midi-drums>0</midi-drums>
   </properties>
   <state>
    <mute>0</mute>
    <solo>0</solo>
    <record>0</record>
    <monitor>0</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <view>
    <height>96</height>
    <background-color>#ccffff</background-color>
    <foreground-color>#667f7f</foreground-color>
   </view>
   <controllers/>
   <curve-file/>
   <clips/>
   <plugins>
    <plugin type="VST2">
     <filename>{plugin}</filename>
     <index>0</index>
     <label>Example_Synth</label>
     <preset></preset>
     <direct-access-param>-1</direct-access-param>
     <activated>1</activated>
     <params>
      <param name="Attack" index="0">0.1</param>
      <param name="Decay" index="2">0.5</param>
      <param name="Resonance" index="5">0.333333</param>
      <param name="Output Level" index="3">1</param>
      <param name="Release" index="4">0.5</param>
      <param name="Cutoff" index="1">{cutoff}</param>
      <param name="Sustain" index="6">0.6</param>
     </params>
     <controllers/>
     <curve-file>
      <curve-items>
       <curve-item name="Cutoff" index="1" mode="Hold">
        <type>NONREGPARAM</type>
        <channel>0</channel>
        <param>0</param>
        <mode>Hold</mode>
        <process>1</process>
        <capture>1</capture>
        <locked>0</locked>
        <logarithmic>0</logarithmic>
        <color>#800000</color>
       </curve-item>
      </curve-items>
      <filename>{curve}</filename>
      <current>1</current>
     </curve-file>
     <editor-pos>0,0</editor-pos>
     <form-pos>0,0</form-pos>
    </plugin>
    <audio-output-bus>0</audio-output-bus>
    <audio-output-auto-connect>1</audio-output-auto-connect>
   </plugins>
  </track>
 </tracks>
</session>
"""

CURVE = "trial-curve.mid"


def curve_file(value):
    """A curve of one node at the start holding `value` (0 to 1)."""
    v = max(0, min(16383, round(value * 16383)))
    events = bytes([0x00, 0xB0, 0x63, 0x00, 0x00, 0x62, 0x00, 0x00, 0x06, v >> 7, 0x00, 0x26, v & 0x7F])
    events += bytes([0x00, 0xFF, 0x2F, 0x00])
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 1, 960)
    return header + b"MTrk" + struct.pack(">I", len(events)) + events


def main():
    folder, plugin, cutoff = sys.argv[1], sys.argv[2], float(sys.argv[3])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "trial.qtr"), "w") as f:
        f.write(SESSION.format(folder=folder, plugin=plugin, cutoff=cutoff, curve=CURVE))
    with open(os.path.join(folder, CURVE), "wb") as f:
        f.write(curve_file(cutoff))


if __name__ == "__main__":
    main()
