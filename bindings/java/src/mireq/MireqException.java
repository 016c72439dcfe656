package mireq;

/**
 * An export returned a failure: the Result code, its MIREQ_E_... name (null for a value of the
 * ID-reader library's own), what the code means for this export, and the module's last error
 * text (why it failed below the reader's protocol; empty when the module has none).
 */
public class MireqException extends RuntimeException {
  private static final long serialVersionUID = 1L;
  private final String export;
  private final int code;
  private final String name;
  private final String meaning;
  private final String detail;

  MireqException(String export, int code, String name, String meaning, String detail) {
    super(export + " returned " + code + " (" + (name == null ? "?" : name) + "): " + meaning
        + (detail.isEmpty() ? "" : "; " + detail));
    this.export = export;
    this.code = code;
    this.name = name;
    this.meaning = meaning;
    this.detail = detail;
  }

  public String getExport() { return export; }
  public int getCode() { return code; }
  public String getName() { return name; }
  public String getMeaning() { return meaning; }
  public String getDetail() { return detail; }
}
