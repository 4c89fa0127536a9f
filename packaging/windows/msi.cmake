# Builds the Windows installer from a folder that holds exactly the files it installs:
#   cmake -DVERSION=0.07 -DFILES=FOLDER -DOUTPUT=zelstart-0.07-x64.msi -P msi.cmake
# Two builds of the same files give the same bytes: every time in the package is SOURCE_DATE_EPOCH (else now), and
# the codes wixl would draw at random are derived from the version and the files.
cmake_minimum_required(VERSION 3.25)
foreach(variable VERSION FILES OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "msi.cmake needs -D${variable}=...")
  endif()
endforeach()
find_program(WIXL wixl REQUIRED)
find_program(MSIBUILD msibuild REQUIRED)
find_program(FAKETIME faketime REQUIRED)

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  string(TIMESTAMP epoch "%s" UTC)
endif()

# The namespace of the codes derived here; fixed for good, as the upgrade code in zelstart.wxs.
set(namespace 3c0e5a7e-54f1-4d0b-8a55-0e9d1b2f6c41)
# A version has a product code of its own: the next version's package removes this one and installs itself.
string(UUID product_code NAMESPACE ${namespace} NAME "ZelStart ${VERSION}" TYPE SHA1 UPPER)
# The package code names these very bytes: another content, another code.
file(GLOB files RELATIVE ${FILES} ${FILES}/*)
list(SORT files)
set(content "${VERSION}")
foreach(file IN LISTS files)
  file(SHA256 ${FILES}/${file} digest)
  string(APPEND content " ${file} ${digest}")
endforeach()
file(SHA256 ${CMAKE_CURRENT_LIST_DIR}/zelstart.wxs digest)
string(UUID package_code NAMESPACE ${namespace} NAME "${content} zelstart.wxs ${digest}" TYPE SHA1 UPPER)

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${FILES} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARGN}")
  endif()
endfunction()

# The cabinet keeps each file's time, and wixl stamps the package with the clock's: both are the epoch.
run(touch --no-dereference --date=@${epoch} ${files})
execute_process(COMMAND date --utc --date=@${epoch} "+%Y-%m-%d %H:%M:%S" OUTPUT_VARIABLE frozen
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE ${OUTPUT})
run(${CMAKE_COMMAND} -E env TZ=UTC ${FAKETIME} -f ${frozen}
  ${WIXL} --arch x64 --define Version=${VERSION} --define ProductCode=${product_code}
  --output ${OUTPUT} ${CMAKE_CURRENT_LIST_DIR}/zelstart.wxs)
# The folder on the system's PATH, for ZelPublish: appended when ZelPublish is installed, taken out when it is
# removed ('=' set, '-' removed with it, '*' the system's variable; "[~];" keeps what was there before).
# Called directly: the values hold semicolons, which run() would split.
execute_process(COMMAND ${MSIBUILD} ${OUTPUT}
  -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, \
`Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
  -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) \
VALUES ('Path', '=-*PATH', '[~];[INSTALLFOLDER]', 'ZelPublish')"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
  -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
  -s "ZelStart, ZelConf and ZelPublish" "ZelStart developers" "x64;1033" "{${package_code}}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "msibuild failed (${status}) on ${OUTPUT}")
endif()
