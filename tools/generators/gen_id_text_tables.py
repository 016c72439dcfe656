#!/usr/bin/env python3
"""Writes src/idcard/id_text_tables.inc: the texts of the ID card decodings as GBK bytes.

Nation names (codes 01-56, without the suffix 族), gender names, the long-term validity mark
and the country names of the foreign card, keyed by the three-letter nationality code and kept
in the order they are searched. Sources stay UTF-8; callers receive GBK, so the bytes are
produced here once.
Run: python3 tools/generators/gen_id_text_tables.py > src/idcard/id_text_tables.inc
"""

NATIONS = [
    "汉", "蒙古", "回", "藏", "维吾尔", "苗", "彝", "壮", "布依", "朝鲜", "满", "侗", "瑶", "白",
    "土家", "哈尼", "哈萨克", "傣", "黎", "傈僳", "佤", "畲", "高山", "拉祜", "水", "东乡", "纳西",
    "景颇", "柯尔克孜", "土", "达斡尔", "仫佬", "羌", "布朗", "撒拉", "毛南", "仡佬", "锡伯", "阿昌",
    "普米", "塔吉克", "怒", "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安", "裕固", "京", "塔塔尔",
    "独龙", "鄂伦春", "赫哲", "门巴", "珞巴", "基诺",
]

# Named texts: C++ name, text.
TEXTS = [
    ("kGbkUnknown", "未知"), ("kGbkMale", "男"), ("kGbkFemale", "女"),
    ("kGbkUnstated", "未说明"), ("kGbkMaleLatin", "男/M"), ("kGbkFemaleLatin", "女/F"),
    ("kGbkLongTerm", "长期"),
]

COUNTRIES = [
    ("ABW", "阿鲁巴"), ("AFG", "阿富汗"), ("AGO", "安哥拉"), ("AIA", "安圭拉"), ("ALB", "阿尔巴尼亚"),
    ("AND", "安道尔公国"), ("ANT", "荷属安的列斯"), ("ARE", "阿拉伯联合酋长国"), ("ARG", "阿根廷"), ("ARM", "亚美尼亚"),
    ("ASM", "美属萨摩亚"), ("ATA", "南极洲"), ("ATF", "法属南部领土"), ("ATG", "安提瓜和巴布达"), ("AUS", "澳大利亚联邦"),
    ("AUT", "奥地利"), ("AZE", "阿塞拜疆"), ("BDI", "布隆迪"), ("BEL", "比利时"), ("BEN", "贝宁"),
    ("BFA", "布基纳法索"), ("BGD", "孟加拉人民"), ("BGR", "保加利亚"), ("BHR", "巴林国"), ("BHS", "巴哈马联邦"),
    ("BIH", "波斯尼亚和黑塞哥维那"), ("BLR", "白俄罗斯"), ("BLZ", "伯利兹"), ("BMU", "百慕大群岛"), ("BOL", "玻利维亚"),
    ("BRA", "巴西联邦"), ("BRB", "巴巴多斯"), ("BRN", "文莱达鲁萨"), ("BTN", "不丹王国"), ("BVT", "布维岛"),
    ("BWA", "博茨瓦纳"), ("CAF", "中非"), ("CAN", "加拿大"), ("CCK", "科科斯（基林）群岛"), ("CHE", "瑞士联邦"),
    ("CHL", "智利"), ("CHN", "中国"), ("CIV", "科特迪瓦"), ("CMR", "喀麦隆"), ("COG", "刚果"),
    ("COK", "库克群岛"), ("COL", "哥伦比亚"), ("COM", "科摩罗"), ("CPV", "佛得角"), ("CRI", "哥斯达黎加"),
    ("CTN", "中国台湾"), ("CUB", "古巴"), ("CXR", "圣诞岛"), ("CYM", "开曼群岛"), ("CYP", "塞浦路斯"),
    ("CZE", "捷克"), ("DEU", "德意志联邦"), ("DJI", "吉布提"), ("DMA", "多米尼克联邦"), ("DNK", "丹麦"),
    ("DOM", "多米尼加"), ("DZA", "阿尔及利亚"), ("ECU", "厄瓜多尔"), ("EGY", "埃及"), ("ERI", "厄立特里亚国"),
    ("ESH", "西撒哈拉"), ("ESP", "西班牙"), ("EST", "爱沙尼亚"), ("ETH", "埃塞俄比亚"), ("FIN", "芬兰"),
    ("FJI", "斐济"), ("FLK", "马尔维纳斯群岛"), ("FRA", "法兰西"), ("FRO", "法罗群岛"), ("FSM", "密克罗尼西亚联邦"),
    ("GAB", "加蓬"), ("GBR", "大不列颠及北爱尔兰联合王国"), ("GEO", "格鲁吉亚"), ("GHA", "加纳"), ("GIB", "直布罗陀"),
    ("GIN", "几内亚"), ("GLP", "瓜德罗普"), ("GMB", "冈比亚"), ("GNB", "几内亚比绍"), ("GNQ", "赤道几内亚"),
    ("GRC", "希腊"), ("GRD", "格林纳达"), ("GRL", "格陵兰"), ("GTM", "危地马拉"), ("GUF", "法属圭亚那"),
    ("GUM", "关岛"), ("GUY", "圭亚那"), ("HKG", "香港"), ("HMD", "赫德岛和麦克唐纳岛"), ("HND", "洪都拉斯"),
    ("HRV", "克罗地亚"), ("HTI", "海地"), ("HUN", "匈牙利"), ("IDN", "印度尼西亚"), ("IND", "印度"),
    ("IOT", "英属印度洋领土"), ("IRL", "爱尔兰"), ("IRN", "伊朗"), ("IRQ", "伊拉克"), ("ISL", "冰岛"),
    ("ISR", "以色列"), ("ITA", "意大利"), ("JAM", "牙买加"), ("JOR", "约旦"), ("JPN", "日本"),
    ("KAZ", "哈萨克斯坦"), ("KEN", "肯尼亚"), ("KGZ", "吉尔吉斯"), ("KHM", "柬埔寨"), ("KIR", "基里巴斯"),
    ("KNA", "圣基茨和尼维斯"), ("KOR", "大韩民国"), ("KWT", "科威特国"), ("LAO", "老挝"), ("LBN", "黎巴嫩"),
    ("LBR", "利比里亚"), ("LBY", "大阿拉伯利比亚"), ("LCA", "圣卢西亚"), ("LIE", "列支敦士登"), ("LKA", "斯里兰卡"),
    ("LSO", "莱索托"), ("LTU", "立陶宛"), ("LUX", "卢森堡"), ("LVA", "拉脱维亚"), ("MAC", "澳门"),
    ("MAR", "摩洛哥"), ("MCO", "摩纳哥"), ("MDA", "摩尔多瓦"), ("MDG", "马达加斯加"), ("MDV", "马尔代夫"),
    ("MEX", "墨西哥"), ("MHL", "马绍尔群岛"), ("MKD", "马其顿"), ("MLI", "马里"), ("MLT", "马耳他"),
    ("MMR", "缅甸"), ("MNG", "蒙古"), ("MNP", "北马里亚纳"), ("MOZ", "莫桑比克"), ("MRT", "毛里塔尼亚"),
    ("MSR", "蒙特塞拉特"), ("MTQ", "马提尼克"), ("MUS", "毛里求斯"), ("MWI", "马拉维"), ("MYS", "马来西亚"),
    ("MYT", "马约特"), ("NAM", "纳米比亚"), ("NCL", "新喀里多尼亚"), ("NER", "尼日尔"), ("NFK", "诺福克岛"),
    ("NGA", "尼日利亚"), ("NIC", "尼加拉瓜"), ("NIU", "纽埃"), ("NLD", "荷兰"), ("NOR", "挪威"),
    ("NPL", "尼泊尔"), ("NRU", "瑙鲁"), ("NZL", "新西兰"), ("OMN", "阿曼苏丹国"), ("PAK", "巴基斯坦"),
    ("PAN", "巴拿马"), ("PCN", "皮特凯恩岛"), ("PER", "秘鲁"), ("PHL", "菲律宾"), ("PLW", "贝劳"),
    ("PNG", "巴布亚新几内亚"), ("POL", "波兰"), ("PRI", "波多黎各"), ("PRK", "朝鲜"), ("PRT", "葡萄牙"),
    ("PRY", "巴拉圭"), ("PST", "巴勒斯坦"), ("PYF", "法属波利尼西亚"), ("QAT", "卡塔尔"), ("REU", "留尼汪"),
    ("ROM", "罗马尼亚"), ("RUS", "俄罗斯"), ("RWA", "卢旺达"), ("SAU", "沙特阿拉伯"), ("SDN", "苏丹"),
    ("SEN", "塞内加尔"), ("SGP", "新加坡"), ("SGS", "南乔治岛和南桑德韦奇岛"), ("SHN", "圣赫勒拿"), ("SJM", "斯瓦尔巴群岛"),
    ("SLB", "所罗门群岛"), ("SLE", "塞拉利昂"), ("SLV", "萨尔瓦多"), ("SMR", "圣马力诺"), ("SOM", "索马里"),
    ("SPM", "圣皮埃尔和密克隆"), ("STP", "圣多美和普林西比"), ("SUR", "苏里南"), ("SVK", "斯洛伐克"), ("SVN", "斯洛文尼亚"),
    ("SWE", "瑞典"), ("SWZ", "斯威士兰"), ("SYC", "塞舌尔"), ("SYR", "阿拉伯叙利亚"), ("TCA", "特克斯和凯科斯群岛"),
    ("TCD", "乍得"), ("TGO", "多哥"), ("THA", "泰王国"), ("TJK", "塔吉克斯坦"), ("TKL", "托克劳"),
    ("TKM", "土库曼斯坦"), ("TMP", "东帝汶"), ("TON", "汤加"), ("TTO", "特立尼达和多巴哥"), ("TUN", "突尼斯"),
    ("TUR", "土耳其"), ("TUV", "图瓦卢"), ("TZA", "坦桑尼亚"), ("UGA", "乌干达"), ("UKR", "乌克兰"),
    ("UMI", "美属太平洋各群岛"), ("URY", "乌拉圭东岸"), ("USA", "美国"), ("UZB", "乌兹别克斯坦"), ("VAT", "梵蒂冈"),
    ("VCT", "圣文森特和格林纳丁斯"), ("VEN", "委内瑞拉"), ("VGB", "英属维京"), ("VIR", "美属维京群岛"), ("VNM", "越南"),
    ("VUT", "瓦努阿图"), ("WLF", "瓦利斯和富图纳群岛"), ("WSM", "西萨摩亚"), ("YEM", "也门"), ("YUG", "南斯拉夫"),
    ("ZAF", "南非"), ("ZAR", "扎伊尔"), ("ZMB", "赞比亚"), ("ZWE", "津巴布韦"), ("Z00", "一般贸易区"),
    ("Z01", "保税区"), ("Z02", "加工区"), ("Z03", "钻石交易所"),
]


def c_literal(data: bytes) -> str:
    out = []
    for b in data:
        if b >= 0x80 or b < 0x20 or b in (0x22, 0x5C, 0x3F):
            out.append("\\%03o" % b)
        else:
            out.append(chr(b))
    return '"' + "".join(out) + '"'


def main() -> None:
    assert len(NATIONS) == 56 and all(len(n.encode("gbk")) <= 8 for n in NATIONS)
    assert len(COUNTRIES) == 243 and len({k for k, _ in COUNTRIES}) == 243
    assert all(len(k) == 3 and len(n.encode("gbk")) <= 99 for k, n in COUNTRIES)
    print("// Generated by tools/generators/gen_id_text_tables.py; do not edit.")
    print("// GBK bytes of the texts (UTF-8 in the comments).")
    print("// clang-format off")
    for name, text in TEXTS:
        print("constexpr std::string_view %s = %s;  // %s" % (name, c_literal(text.encode("gbk")), text))
    print("constexpr std::string_view kNationNames[%d] = {" % len(NATIONS))
    for code, name in enumerate(NATIONS, 1):
        print("    %s,  // %02d %s" % (c_literal(name.encode("gbk")), code, name))
    print("};")
    print("constexpr CountryRow kCountries[%d] = {" % len(COUNTRIES))
    for key, name in COUNTRIES:
        print('    {"%s", %s},  // %s' % (key, c_literal(name.encode("gbk")), name))
    print("};")
    print("// clang-format on")


if __name__ == "__main__":
    main()
