package mireq;

/**
 * The ID card record (MireqIdCardRecord) of IDCardReadInfo and IDCardReadInfo_TK: texts decoded
 * from GBK, the fingerprint field as bytes. toString() names only the fields that are filled, so
 * printing a record into a log does not put personal data there.
 */
public final class IdCardRecord {
  public String IDname = "";
  public String En_name = "";
  public String gender = "";
  public String nation = "";
  public String birthday = "";
  public String address = "";
  public String cardID = "";
  public String issuingOrg = "";
  public String validStart = "";
  public String validEnd = "";
  public String genderCode = "";
  public String nationCode = "";
  public String ID_CardVer = "";
  public String ID_CardTag = "";
  public byte[] fingerprint = new byte[0];
  public String appendMsg = "";
  public String headPhotoBase64 = "";
  public String photoPath = "";

  @Override
  public String toString() {
    StringBuilder filled = new StringBuilder();
    for (java.lang.reflect.Field field : IdCardRecord.class.getFields()) {
      try {
        Object value = field.get(this);
        boolean set = value instanceof String ? !((String) value).isEmpty() : nonZero((byte[]) value);
        if (set) filled.append(filled.length() == 0 ? "" : ", ").append(field.getName());
      } catch (IllegalAccessException e) {
        throw new IllegalStateException(e);
      }
    }
    return "IdCardRecord(ID_CardTag=" + ID_CardTag + ", filled=[" + filled + "])";
  }

  private static boolean nonZero(byte[] bytes) {
    for (byte b : bytes) {
      if (b != 0) return true;
    }
    return false;
  }
}
