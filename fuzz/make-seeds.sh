#!/bin/bash
# Writes the seed corpora of the fuzz harnesses into fuzz/corpus/<harness>/.
# The committed seeds were made with it; run it again only to change them:
#   fuzz/make-seeds.sh <build dir with zlrastergen>
set -e
cd "$(dirname "$0")"
B=${1:?usage: make-seeds.sh BUILD_DIR}
GEN="$B/zlrastergen"
C=corpus
rm -rf "$C"
mkdir -p "$C"/{page,encoders,acc32,options,pjltext,jobaccount,uasettings,uarecord}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# page: a set-up byte, then a raster stream.
"$GEN" --width 9 --height 5 --pattern gradient "$tmp/a.ras"
"$GEN" --width 7 --height 3 --pattern random --uncompressed "$tmp/b.ras"
"$GEN" --width 5 --height 4 --pattern text --pages 2 "$tmp/c.ras"
"$GEN" --width 12 --height 2 --pattern duplicate --xdpi 300 --ydpi 1200 "$tmp/d.ras"
"$GEN" --width 4 --height 300 --pattern empty "$tmp/e.ras"
i=0
for r in a b c d e; do
    for setup in 0 1 2 3 4 5 6 7; do
        # Every raster with two set-ups, so each set-up has seeds.
        if [ $(( (i + setup) % 4 )) -lt 2 ]; then
            { printf "\\x$(printf %02x $setup)"; cat "$tmp/$r.ras"; } > "$C/page/$r$setup"
        fi
    done
    i=$((i + 1))
done

# encoders: flags, row width (2 bytes), row count (2 bytes), rows.
printf '\x00\x00\x20\x00\x04AAAAAAAAbbbbbbbbABCDEFGH00000000abcdabcdabcdabcdABCDABCD' > "$C/encoders/bytes"
printf '\x01\x00\x1e\x00\x03\x10\x20\x30\x10\x20\x30\x10\x20\x30\x01\x02\x03\x04\x05\x06\x07\x08\x09\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' > "$C/encoders/pixels"
printf '\x04\x03\x00\x01\x10\x00\x01\x02\x03' > "$C/encoders/random-wide"
printf '\x02\x00\x40\x01\x02xyz' > "$C/encoders/repeat-many"
printf '\x05\x80\x01\x00\x02' > "$C/encoders/random-too-wide"

# acc32: mode, row width (2 bytes), loss limits, rows.
printf '\x00\x00\x0c\x10\x20\x01\x02\x03\x04\x05\x06\x07\x08\x09\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x00\x00\x01' > "$C/acc32/lossless"
printf '\x01\x00\x08\x01\x02\x56\x54\x55\xaa\x00\xff\x12\x34\x56\x54\x55\xab\x00\xff\x13\x34\x57\x55\x54\xaa\x01\xfe\x12\x35' > "$C/acc32/lossy"
printf '\x04\x01\x40\x00\x00zeros' > "$C/acc32/clear"
printf '\x02\x00\x14\x00\x00\x02\x13\x00\x0b\xe0\x01\x02\x03\x04\x05\x06\x07\x08\x20\x09\x03\x1f\xff\x01' > "$C/acc32/decode"

# options: flags, option string, copies, PPD text.
ppd=../ppd/ZLColorLaser.ppd
{ printf '\x00'; printf 'ZLControl=Office ZLColorRenderStyle=Natural media=A4 ZLDuplex=DuplexTumble\x003\x00'; cat "$ppd"; } > "$C/options/sample"
{ printf '\x03'; printf 'media=Custom.300.50x500.25 ZLPaperSource=MPT ZLMediaType=Glossy number-up=4 ZLDensity=-2\x00-1\x00'; cat "$ppd"; } > "$C/options/custom"
{ printf '\x00'; printf 'ZLOutputToFile=True Collate=True\x0099999999999\x00'; cat "$ppd"; printf '*ZLSupportCUPaperSizeCheck: True\n*ZLSupportCustomManualFeed_CheckOFF: True\n*ZLUSER: "RGN5"\n*ZLFlapShift_A4: "1.5"\n*ZLPageOrientation_A4: "Landscape"\n*ZLUserTarget: "EU"\n*ZLMediaType_Plain_EU: "PLAINEU"\n'; } > "$C/options/attributes"
{ printf '\x00'; printf '\x00\x001\x00'; printf '*PPD-Adobe: "4.3"\n*ModelName: "ZL"\n*NickName: "ZL"\n*PCFileName: "ZL.PPD"\n*APDialogExtension: "ZELUserAuth"\n*ZLDitherLibrary: "libnone.so"\n*ZLCCMParamPath: "/nonexistent"\n'; } > "$C/options/minimal"

# pjltext: flags, title, user, application, account name, account ID, printer.
printf '\x00Quarterly "report"\tdraft\\v2\x00alice\x00Text Editor\x00416c696365\x003132\x00Queue' > "$C/pjltext/plain"
printf '\x07\xe5\xa0\xb1\xe5\x91\x8a\xe6\x9b\xb8 \xef\xbd\xb1\xef\xbe\x9d\x00\xe7\x94\xb0\xe4\xb8\xad\x00App\x00Alice\x00\x0042\x00Q' > "$C/pjltext/shiftjis"
printf '\x20bad \xff\xfe utf8 \xc3\x00us\x1ber\x00a\x7fpp\x00414\x00None\x00' > "$C/pjltext/broken"

# jobaccount: user, then the file.
printf 'bob\x00alice,7,Team A\nbob,8,Team B\n' > "$C/jobaccount/found"
printf 'alice\x00alice,7,\nalice,7\r\n  alice,,X\nal,1,2\nalice\t,7,X' > "$C/jobaccount/edge"
printf 'al\x00alice,7,X\n\xc3\xa9al,9,Y\n' > "$C/jobaccount/prefix"

# uasettings: the file.
printf 'account,secret,1042,1\n' > "$C/uasettings/password"
printf 'account,secret,1042\n' > "$C/uasettings/three"
printf 'acc"ount,pa\x01ss,\x7f,0,more,fields\n' > "$C/uasettings/dirty"

# uarecord: flags, record value, ZLUseUserAuth, ZLUAUserName, ZLUAPassword, user.
printf '\x00acct,,a1b2,1\x00\x00\x00\x00' > "$C/uarecord/remembered"
printf '\x01acct,old,a1b2,1\x001\x00false\x00new-secret\x00' > "$C/uarecord/options"
printf '\x07,,,\x000\x00us er\x00false\x00Bob' > "$C/uarecord/user"
printf '\x08acct,,a1b2,1\x001\x00bob\x00s3cr\x00\x00' > "$C/uarecord/store"
echo "seeds written to $(pwd)/$C"
