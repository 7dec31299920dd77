#!/bin/sh
# Stand-in for the factory's MES client in tests. Called as
#   MIDShell.exe {name=GET_WWN} {value=SN:<serial>@IP:<host>}
# it appends its answer to the log named by FAKE_MES_LOG, as the real client appends to its
# daily log. FAKE_MES_MODE picks the answer; FAKE_MES_WWN the WWN of a good answer.
req="$2"
sn=${req#"{value=SN:"}
sn=${sn%@IP:*}
stamp="2026/12/17 08:00:00"
case "$FAKE_MES_MODE" in
ok) printf '%s MES_R {name=GET_WWN} [%s] {value=MES_OK:%s]}\r\n\r\n\r\n' "$stamp" "$sn" "$FAKE_MES_WWN" >>"$FAKE_MES_LOG" ;;
error) printf '%s MES_R {name=GET_WWN} [%s] {value=MES_ERROR:Serial not released]}\r\n' "$stamp" "$sn" >>"$FAKE_MES_LOG" ;;
other) printf '%s MES_R {name=GET_WWN} [X%s] {value=MES_OK:%s]}\r\n' "$stamp" "$sn" "$FAKE_MES_WWN" >>"$FAKE_MES_LOG" ;;
garbage) printf '%s connection refused by server\r\n' "$stamp" >>"$FAKE_MES_LOG" ;;
silent) exit 0 ;;
hang) exec sleep 30 ;;
esac
exit 0
