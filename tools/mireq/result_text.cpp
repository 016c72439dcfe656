#include "result_text.h"

#include <array>

namespace mireq::cli {
namespace {

struct Row {
  int code;
  const char* message;  // the module's own message, here in UTF-8
  const char* gloss;    // a short English reading of it
};

constexpr std::array kRows = {
    Row{0, "执行成功", "success"},
    Row{-1, "打开串口失败", "opening the port failed"},
    Row{-2, "关闭串口失败", "closing the port failed"},
    Row{-3, "设备应答超时", "the reader's reply timed out"},
    Row{-4, "设备无应答", "no reply from the reader"},
    Row{-5, "数据传输错误", "data transmission error"},
    Row{-6, "消息长度过短", "message too short"},
    Row{-7, "消息长度过长", "message too long"},
    Row{-8, "EEPROM读写错", "EEPROM read/write error"},
    Row{-9, "密钥组号错", "wrong key group number"},
    Row{-10, "密钥长度错", "wrong key length"},
    Row{-11, "输入数据不合法", "invalid input data"},
    Row{-12, "主密钥ZMK不存在", "master key ZMK does not exist"},
    Row{-13, "工作密钥ZPK不存在", "working key ZPK does not exist"},
    Row{-14, "密钥不存在（ZMK、ZPK、ZAK）", "key does not exist"},
    Row{-15, "密钥校验值不一致", "key check value mismatch"},
    Row{-16, "账号域语法检查错", "account number field syntax error"},
    Row{-17, "数据长度域语法检查错", "data length field syntax error"},
    Row{-18, "取消操作", "operation cancelled"},
    Row{-19, "错误的串口号", "wrong serial port number"},
    Row{-20, "串口未打开", "port not open"},
    Row{-21, "参数错误，空指针", "parameter error, null pointer"},
    Row{-22, "数据错误，校验和错误", "data error, check byte wrong"},
    Row{-23, "内存不足，申请内存失败", "out of memory"},
    Row{-24, "下电失败", "card power-off failed"},
    Row{-25, "卡在线失败", "card not present"},
    Row{-26, "APDU失败", "APDU exchange failed"},
    Row{-27, "上电失败", "card power-on failed"},
    Row{-28, "不是Tavelin加密键盘", "not a Tavelin PIN pad"},
    Row{-29, "未找到所需数据", "required data not found"},
    Row{-30, "读取PSE数据错误", "error reading the PSE"},
    Row{-31, "未找到有效的AID", "no valid AID found"},
    Row{-32, "选择AID失败", "selecting the AID failed"},
    Row{-33, "GPO失败", "GET PROCESSING OPTIONS failed"},
    Row{-34, "读记录没有准备好所需的数据", "READ RECORD gave not the data needed"},
    Row{-35, "取数据没有准备好所需的数据", "GET DATA gave not the data needed"},
    Row{-36, "无此标签", "no such tag"},
    Row{-37, "不支持该APDU命令", "APDU command not supported"},
    Row{-38, "ARQC数据域不完整", "ARQC data incomplete"},
    Row{-39, "ARQC传入交易数据为空", "ARQC transaction data empty"},
    Row{-40, "ARQC失败", "ARQC generation failed"},
    Row{-41, "55数据域不完整", "field 55 data incomplete"},
    Row{-42, "读取交易明细格式失败", "reading the transaction log format failed"},
    Row{-43, "读取交易明细记录失败", "reading a transaction log record failed"},
    Row{-44, "明细记录数据长度错误", "transaction log record has a wrong length"},
    Row{-45, "没找到ARPC", "ARPC not found"},
    Row{-46, "没找到脚本模板", "script template not found"},
    Row{-47, "没找到脚本", "script not found"},
    Row{-48, "没找到发卡行脚本标识", "issuer script identifier not found"},
    Row{-49, "外部认证失败", "external authentication failed"},
    Row{-50, "脚本执行失败", "script execution failed"},
    Row{-51, "记录数据格式错误", "record data format wrong"},
    Row{-52, "数据缓冲区不足", "data buffer too small"},
    Row{-53, "读取圈存明细格式失败", "reading the load log format failed"},
    Row{-54, "读取圈存明细记录失败", "reading a load log record failed"},
    Row{-55, "圈存明细记录数据长度错误", "load log record has a wrong length"},
    Row{-56, "读固件版本失败", "reading the firmware version failed"},
    Row{-57, "判断9000失败", "card status word is not 9000"},
    Row{-58, "状态码错误", "the reader returned an error status"},
    Row{-59, "执行失败", "execution failed"},
    Row{-101, "传入的生成头像路径不存在", "the photo folder does not exist"},
    Row{-102, "写tmp.wlt失败", "writing tmp.wlt failed"},
    Row{-103, "生成头像失败", "producing the head photo failed"},
    Row{-104, "加载头像失败", "loading the head photo failed"},
    Row{-106, "加载库失败", "loading the library failed"},
    Row{-107, "加载函数失败", "loading a library function failed"},
    Row{-111, "未找到身份证", "no ID card found"},
    Row{-200, "写入磁卡数据为空", "no stripe data to write"},
    Row{-201, "写入数据过长", "stripe data too long"},
    Row{-202, "写卡失败", "writing the card failed"},
};

// Codes the module returns that have no message of their own.
constexpr std::array kUnlisted = {
    Row{-100, "", "IC card command set is not 2, 26 or 28, or a short HID reply"},
    Row{-203, "", "the stripe writer did not confirm"},
    Row{-1006, "", "the ID-reader library cannot be loaded"},
    Row{-1007, "", "a function is missing from the ID-reader library"},
};

}  // namespace

ResultText DescribeResult(int code) {
  for (const auto& rows : {std::span<const Row>(kRows), std::span<const Row>(kUnlisted)}) {
    for (const Row& row : rows) {
      if (row.code == code) return {code, row.message, row.gloss};
    }
  }
  return {code, "", "unknown result code"};
}

std::string FormatResult(int code) {
  const ResultText text = DescribeResult(code);
  std::string out = std::to_string(code) + "|" + text.message;
  if (!text.gloss.empty()) out += " (" + text.gloss + ")";
  return out;
}

}  // namespace mireq::cli
