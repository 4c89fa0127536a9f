#!/bin/sh
# Creates afresh, through the private server of scripts/with-firebird, the databases the stand-in's test opens.
set -eu
for name in standin-リモート.fdb standin-埋め込み.fdb; do
  path="$ZEL_FB_ROOT/$name"
  rm -f "$path"
  echo "create database '$ZEL_FB_HOST/$ZEL_FB_PORT:$path' default character set UTF8;" |
    isql-fb -q -b -user "$ISC_USER" -password "$ISC_PASSWORD"
done
