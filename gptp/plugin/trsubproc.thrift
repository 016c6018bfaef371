// trsubproc: the RPC service between the 802.1AS daemon (client) and the
// time-reference plug-in inside the manager's process (server). The plug-in
// forwards every call to the matching function of the manager's engine; a
// failure of the manager comes back as thrift_qverr.

namespace cpp trsubproc

// A failed status of the manager: its (negative) code and its JSON details,
// empty when the manager gave none.
exception thrift_qverr {
  1: i32 code,
  2: string json
}

service trsubproc {
  // A time adjustment: time-reference time and timekeeper time.
  void adjustTime(1: i64 tr, 2: i64 tk) throws (1: thrift_qverr err),

  // Quality of the time reference: instance accuracy and source accuracy in
  // seconds, source stability in ppm, and the reason for the change.
  void setTRQuality(1: double trInstanceAccuracySec, 2: double trSourceAccuracySec,
                    3: double trSourceStabilityPPM, 4: string reasonMsg)
      throws (1: thrift_qverr err),

  // Protocol metadata of the time reference as one JSON object text.
  void updateMetaData(1: string jsonProtocolData) throws (1: thrift_qverr err),

  // Metadata of the time reference the manager has selected ("" when none).
  string getSelectedTRMetaData() throws (1: thrift_qverr err),

  // Whether the manager's protocol gateway is enabled.
  bool isProtocolGatewayEnabled() throws (1: thrift_qverr err)
}
