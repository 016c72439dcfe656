using System.Collections.Generic;
using System.Linq;
using System.Reflection;

namespace Mireq
{
    /// <summary>
    /// The ID card record (MireqIdCardRecord) of IDCardReadInfo and IDCardReadInfo_TK: texts
    /// decoded from GBK, the fingerprint field as bytes. ToString() names only the fields that
    /// are filled, so printing a record into a log does not put personal data there.
    /// </summary>
    public sealed class IdCardRecord
    {
        public string IDname = "";
        public string En_name = "";
        public string gender = "";
        public string nation = "";
        public string birthday = "";
        public string address = "";
        public string cardID = "";
        public string issuingOrg = "";
        public string validStart = "";
        public string validEnd = "";
        public string genderCode = "";
        public string nationCode = "";
        public string ID_CardVer = "";
        public string ID_CardTag = "";
        public byte[] fingerprint = new byte[0];
        public string appendMsg = "";
        public string headPhotoBase64 = "";
        public string photoPath = "";

        public override string ToString()
        {
            var filled = new List<string>();
            foreach (FieldInfo field in typeof(IdCardRecord).GetFields())
            {
                object value = field.GetValue(this);
                bool set = value is string text ? text.Length > 0 : ((byte[])value).Any(b => b != 0);
                if (set) filled.Add(field.Name);
            }
            return "IdCardRecord(ID_CardTag=" + ID_CardTag + ", filled=[" + string.Join(", ", filled) + "])";
        }
    }
}
